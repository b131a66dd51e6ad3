// Pictures the page drew for an export, handed over once and then named by
// a token, so that every format's writer reads them here instead of the page
// sending the same bytes again with each document.
//
// What is held at once is bounded: never more than one export of the
// largest manual needs (kLargestExportBytes), nor more than an eighth of
// the memory the system has available. A hold beyond that is refused, and
// everything held is let go when the page loads again: the tokens of the
// old page are no one's any more.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace qv::projects {

// A drawn picture is a PNG of a screenshot, at most 1920 pixels wide (the
// screenshot scale) and, for a 16:9 recording, 1080 high: stored without
// compression with an alpha channel, a filter byte a row and room for its
// chunks, this many bytes.
inline constexpr std::uint64_t kLargestPictureBytes = 1080ull * (1 + 1920 * 4) + 64 * 1024;
// A manual holds at most 500 steps (the analysis refuses more), each with
// one picture in an export.
inline constexpr std::uint64_t kLargestManualSteps = 500;
inline constexpr std::uint64_t kLargestExportBytes = kLargestPictureBytes * kLargestManualSteps;

// The refusal of a hold beyond the bound; the page reports it as a failure
// of the format being exported.
inline constexpr char kHoldRefused[] = "描画済みの画像を保持できません";

// Keeps the bytes until released, the page loads again or the app ends;
// answers the token, or the refusal when they would pass the bound.
Result<std::string> hold_export_picture(Bytes data);
// The bytes a token stands for, shared, never copied; the error says the
// picture is gone.
Result<std::shared_ptr<const Bytes>> held_export_picture(const std::string& token);
// Forgets the given tokens (unknown ones are ignored).
void release_export_pictures(const std::vector<std::string>& tokens);
// Forgets every held picture.
void release_all_export_pictures();

// The bound now: the smaller of kLargestExportBytes and an eighth of the
// memory available (counting what is held as available). The environment
// variable QV_HELD_PICTURE_BYTES lowers it (tests).
std::uint64_t held_pictures_cap();
// The bytes held now.
std::uint64_t held_pictures_bytes();

}  // namespace qv::projects
