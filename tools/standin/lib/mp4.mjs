// The length of an MP4 video in seconds, read from its movie header box
// ("mvhd": version, flags, two dates, time scale, duration), or null when
// the bytes hold no such box. FFmpeg writes the box at the end of the file
// unless asked otherwise, so it is searched from the end.

export function mp4DurationSec(bytes) {
    const type = bytes.lastIndexOf('mvhd');
    if (type < 4) return null;
    const version = bytes[type + 4];
    const wide = version === 1;
    const scaleAt = type + (wide ? 24 : 16);
    const durationAt = scaleAt + 4;
    if (durationAt + (wide ? 8 : 4) > bytes.length) return null;
    const scale = bytes.readUInt32BE(scaleAt);
    const duration = wide ? Number(bytes.readBigUInt64BE(durationAt)) : bytes.readUInt32BE(durationAt);
    return scale > 0 ? duration / scale : null;
}
