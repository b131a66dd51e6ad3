/*
 * Connects the command names the page sends to the functions that do the work. invoke_handler()
 * finds the command in the table, picks a worker pool by its class and queues a task, which builds
 * a CommandArgs over the payload, runs the handler and sends one reply. A handler takes its
 * arguments one by one, calls into the media, account or projects code and has encode() turn the
 * result into a reply. Commands tied to the analysis cancel carry a stamp taken when the request
 * arrives, which is checked before and after the handler runs.
 */
#include "app/commands.h"

#include "account/auth_commands.h"
#include "account/session_commands.h"
#include "app/argument_bounds.h"
#include "common/memory.h"
#include "media/media_commands.h"
#include "media/process_run.h"
#include "media/recording_end.h"
#include "projects/export_document.h"
#include "projects/held_pictures.h"
#include "projects/project_commands.h"

namespace qv::app {

using shell::IpcReply;

namespace {

}  // namespace

// Gathers what the session calls need from the command context. The credential store is
// dereferenced at once, so c.session_tokens must be set before a handler comes here.
account::SessionEnvironment session_environment(const CommandContext& c) {
    account::SessionEnvironment env{*c.session_tokens};
    // The database path is filled in when the data directory is known and was found without an
    // error; otherwise the field keeps its default.
    if (!c.app.data_dir.empty() && c.app.data_dir_error.empty()) env.pending_refunds = c.app.data_dir / "auth.db";
    if (c.run_later) {
        // The task holds the credential store it reads from.
        env.run_later = [run_later = c.run_later, tokens = c.session_tokens](std::function<void()> task) {
            // The inner closure needs its own copy of tokens: the outer one goes away with env,
            // while a queued task can still be waiting.
            run_later([tokens, task = std::move(task)] { task(); });
        };
    }
    return env;
}

namespace {

// ----------------------------------------------------------------- replies

template <class T>
IpcReply encode(const Result<T>& result) {
    // Failures of every result type become the same error reply, carrying the message text
    // unchanged.
    if (!result) return IpcReply::error(result.message());
    // The conversion uses the JSON library's hooks for T. The ordered variant keeps fields in the
    // order they were added, where the plain one would sort them by name.
    nlohmann::ordered_json json = result.value();
    return IpcReply::json(json.dump());
}

// Success carries no value, so the page gets a JSON null.
IpcReply encode(const Status& result) {
    if (!result) return IpcReply::error(result.message());
    return IpcReply::json("null");
}

// As a non-template this overload wins over the template for byte results, which therefore travel
// as binary and not as a JSON array of numbers.
IpcReply encode(const Result<Bytes>& result) {
    if (!result) return IpcReply::error(result.message());
    return IpcReply::binary(result.value());
}

// An argument failure ends the call before the body runs.
#define TAKE(var, expr)                                  \
    auto var = (expr);                                   \
    if (!var) return IpcReply::error(var.message())

// Answers the sign-in commands when the context holds no account state, so that they return an
// error instead of dereferencing null.
IpcReply state_missing(const char* command) {
    return IpcReply::error(std::string("state not managed for field `state` on command `") + command +
                           "`. You must call `.manage()` before using this command");
}

// ------------------------------------------------------- media, all async

IpcReply probe_video(const CommandContext& c, const CommandArgs& a) {
    // TAKE declares a variable holding the Result and returns the error reply if it failed, so
    // after this line *path is known to hold a value.
    TAKE(path, a.string("path"));
    return encode(media::probe_video(c.app, *path));
}

// The arguments are read in this fixed order, and when several are bad the first of them is the
// one reported.
IpcReply extract_audio(const CommandContext& c, const CommandArgs& a) {
    TAKE(video, a.string("videoPath"));
    TAKE(session, a.string("sessionId"));
    TAKE(start, a.number("trimStartSec"));
    TAKE(end, a.number("trimEndSec"));
    return encode(media::extract_audio(c.app, *video, *session, *start, *end));
}

IpcReply create_light_video(const CommandContext& c, const CommandArgs& a) {
    TAKE(video, a.string("videoPath"));
    TAKE(session, a.string("sessionId"));
    TAKE(start, a.number("trimStartSec"));
    TAKE(end, a.number("trimEndSec"));
    return encode(media::create_light_video(c.app, *video, *session, *start, *end));
}

// Takes no session id, unlike the two commands above: it needs the video and the trimmed range
// alone.
IpcReply read_recording_end(const CommandContext& c, const CommandArgs& a) {
    TAKE(video, a.string("videoPath"));
    TAKE(start, a.number("trimStartSec"));
    TAKE(end, a.number("trimEndSec"));
    return encode(media::read_recording_end(c.app, *video, *start, *end));
}

// The session id has passed the id checks, so it is not empty here. That matters for a removal,
// since an empty id would name the folder above the sessions.
IpcReply remove_analysis_media(const CommandContext&, const CommandArgs& a) {
    TAKE(session, a.string("sessionId"));
    return encode(media::remove_analysis_media(*session));
}

IpcReply extract_screenshots(const CommandContext& c, const CommandArgs& a) {
    TAKE(video, a.string("videoPath"));
    TAKE(session, a.string("sessionId"));
    // Times and ids share one bound, which allows each step's own picture plus its candidates.
    TAKE(timestamps, a.numbers("timestamps", kMostSessionScreenshots));
    TAKE(ids, a.strings("imageIds", kMostSessionScreenshots));
    return encode(media::extract_screenshots(c.app, *video, *session, *timestamps, *ids));
}

IpcReply select_stable_frames(const CommandContext& c, const CommandArgs& a) {
    TAKE(video, a.string("videoPath"));
    // This list has one time per step, so its bound is the number of steps a manual may have,
    // smaller than the one for extracted screenshots.
    TAKE(timestamps, a.numbers("timestamps", kMostStepTimes));
    TAKE(range, a.number("rangeSec"));
    TAKE(count, a.u32("numCandidates"));
    // The screenshot plan is optional: older pages do not send it.
    std::optional<media::ScreenshotPlan> plan;
    // The interval key alone switches the plan on. Once it is present the other three are
    // required, and a missing one fails the call instead of giving a partial plan.
    if (a.has("screenshotIntervalSec")) {
        TAKE(interval, a.number("screenshotIntervalSec"));
        TAKE(candidates, a.u32("screenshotCandidates"));
        TAKE(earliest, a.number("screenshotEarliestSec"));
        TAKE(latest, a.number("screenshotLatestSec"));
        plan = media::ScreenshotPlan{*interval, *candidates, *earliest, *latest};
    }
    // Without the interval key plan is still empty, and the search is called without a screenshot
    // plan.
    return encode(media::select_stable_frames(c.app, *video, *timestamps, *range, *count, plan));
}

// Position and size are read as u32, so negative or fractional pixels are refused before the
// picture is touched.
IpcReply crop_image(const CommandContext& c, const CommandArgs& a) {
    TAKE(session, a.string("sessionId"));
    TAKE(image, a.string("imageId"));
    TAKE(x, a.u32("x"));
    TAKE(y, a.u32("y"));
    TAKE(width, a.u32("width"));
    TAKE(height, a.u32("height"));
    return encode(media::crop_image(c.app, *session, *image, *x, *y, *width, *height));
}

// "sourcePath" is checked as a path and "sessionId" as an id, each by its key in the name table of
// the argument reader.
IpcReply copy_image_to_session(const CommandContext& c, const CommandArgs& a) {
    TAKE(source, a.string("sourcePath"));
    TAKE(session, a.string("sessionId"));
    return encode(media::copy_image_to_session(c.app, *source, *session));
}

IpcReply list_screenshots(const CommandContext&, const CommandArgs& a) {
    TAKE(session, a.string("sessionId"));
    return encode(media::list_screenshots(*session));
}

IpcReply read_screenshot_base64(const CommandContext&, const CommandArgs& a) {
    TAKE(session, a.string("sessionId"));
    TAKE(image, a.string("imageId"));
    return encode(media::read_screenshot_base64(*session, *image));
}

// Gives the picture as a binary reply, where the base64 command above answers with JSON.
IpcReply read_screenshot_bytes(const CommandContext&, const CommandArgs& a) {
    TAKE(session, a.string("sessionId"));
    TAKE(image, a.string("imageId"));
    return encode(media::read_screenshot_bytes(*session, *image));
}

IpcReply read_screenshot_headers(const CommandContext&, const CommandArgs& a) {
    TAKE(session, a.string("sessionId"));
    TAKE(images, a.strings("imageIds", kMostSessionScreenshots));
    // This call returns its JSON directly and not a Result, so encode() is bypassed and there is
    // no error branch for it here.
    return IpcReply::json(media::read_screenshot_headers(*session, *images).dump());
}

IpcReply write_screenshot_base64(const CommandContext&, const CommandArgs& a) {
    TAKE(session, a.string("sessionId"));
    // The data URL is free text, so no name rule applies to it; the session id before it is
    // checked as usual.
    TAKE(data_url, a.string("dataUrl"));
    return encode(media::write_screenshot_base64(*session, *data_url));
}

// ------------------------------------------- sign-in and session, all async

IpcReply auth_send_code(const CommandContext& c, const CommandArgs& a) {
    // The account state is tested before the arguments, so without it even a call with bad
    // arguments gets the state message.
    if (!c.auth) return state_missing("auth_send_code");
    TAKE(email, a.string("email"));
    return encode(account::auth_send_code(*c.auth, *email));
}

// A successful sign-in also starts a second piece of work, the sending of pending refunds, whose
// outcome is not part of this reply.
IpcReply auth_verify_code(const CommandContext& c, const CommandArgs& a) {
    if (!c.auth) return state_missing("auth_verify_code");
    TAKE(email, a.string("email"));
    TAKE(code, a.string("code"));
    auto signed_in = account::auth_verify_code(*c.auth, *email, *code);
    if (signed_in) {
        // The cancels an earlier run of the account left go with its new
        // sign-in, not only at the next analysis.
        const account::SessionEnvironment env = session_environment(c);
        // env is captured by value because the local is gone once this handler returns.
        env.run_later([env] { account::send_pending_refunds(env); });
    }
    // The sign-in result is encoded whether or not refunds were scheduled, so a failed sign-in
    // reaches the page with its own message.
    return encode(signed_in);
}

IpcReply auth_logout(const CommandContext& c, const CommandArgs&) {
    if (!c.auth) return state_missing("auth_logout");
    return encode(account::auth_logout(*c.auth));
}

// Takes nothing from the page; the answer depends on the account state alone.
IpcReply auth_get_status(const CommandContext& c, const CommandArgs&) {
    if (!c.auth) return state_missing("auth_get_status");
    return encode(account::auth_get_status(*c.auth));
}

// The session commands build a fresh environment per call and do not test c.auth: they work from
// the credential store and the data directory.
IpcReply start_analysis_session(const CommandContext& c, const CommandArgs& a) {
    // The value is read as a signed 64-bit integer, so fractions are refused here while zero and
    // negative counts reach the session code.
    TAKE(minutes, a.i64("minutes"));
    return encode(account::start_analysis_session(session_environment(c), *minutes));
}

IpcReply finish_analysis_session(const CommandContext& c, const CommandArgs& a) {
    TAKE(session, a.string("sessionId"));
    return encode(account::finish_analysis_session(session_environment(c), *session));
}

// Differs from finishing in the call it makes; the argument and the environment are the same.
IpcReply refund_analysis_session(const CommandContext& c, const CommandArgs& a) {
    TAKE(session, a.string("sessionId"));
    return encode(account::refund_analysis_session(session_environment(c), *session));
}

// ------------------------------------------ project store, one at a time

IpcReply save_project(const CommandContext& c, const CommandArgs& a) {
    TAKE(id, a.string("projectId"));
    // The project and its meta data arrive as JSON texts inside JSON strings. They are handed on
    // as text, and this layer does not look into them.
    TAKE(project, a.string("projectJson"));
    TAKE(meta, a.string("metaJson"));
    // Image entries are taken last, so a bad project id is reported without going through the
    // list.
    TAKE(images, a.image_entries("imageEntries", kMostPictures));
    return encode(projects::save_project(c.app, *id, *project, *meta, *images));
}

IpcReply load_project(const CommandContext& c, const CommandArgs& a) {
    TAKE(id, a.string("projectId"));
    return encode(projects::load_project(c.app, *id));
}

IpcReply delete_project(const CommandContext& c, const CommandArgs& a) {
    TAKE(id, a.string("projectId"));
    return encode(projects::delete_project(c.app, *id));
}

// The destination passes the check for control characters, so the file system sees the same name
// as the code that inspects it.
IpcReply export_project(const CommandContext& c, const CommandArgs& a) {
    TAKE(id, a.string("projectId"));
    TAKE(dest, a.string("destPath"));
    return encode(projects::export_project(c.app, *id, *dest));
}

IpcReply import_project(const CommandContext& c, const CommandArgs& a) {
    TAKE(source, a.string("sourcePath"));
    return encode(projects::import_project(c.app, *source));
}

IpcReply load_project_index(const CommandContext& c, const CommandArgs&) {
    return encode(projects::load_project_index(c.app));
}

// The index is passed on as one text, like the project JSON, and is not parsed here.
IpcReply save_project_index(const CommandContext& c, const CommandArgs& a) {
    TAKE(index, a.string("indexJson"));
    return encode(projects::save_project_index(c.app, *index));
}

// Takes no project id: the autosave is addressed by the application context alone.
IpcReply save_autosave(const CommandContext& c, const CommandArgs& a) {
    TAKE(autosave, a.string("autosaveJson"));
    return encode(projects::save_autosave(c.app, *autosave));
}

IpcReply load_autosave(const CommandContext& c, const CommandArgs&) {
    return encode(projects::load_autosave(c.app));
}

IpcReply load_autosave_summary(const CommandContext& c, const CommandArgs&) {
    return encode(projects::load_autosave_summary(c.app));
}

IpcReply delete_autosave(const CommandContext& c, const CommandArgs&) {
    return encode(projects::delete_autosave(c.app));
}

IpcReply get_projects_dir(const CommandContext& c, const CommandArgs&) {
    return encode(projects::get_projects_dir(c.app));
}

IpcReply read_file_binary(const CommandContext&, const CommandArgs& a) {
    TAKE(path, a.string("filePath"));
    // Empty means that the page set no limit, which is different from a limit of 0.
    std::optional<std::uint64_t> max_bytes;
    if (a.has("maxBytes")) {
        TAKE(limit, a.i64("maxBytes"));
        // A negative bound is no bound the page can have meant.
        if (*limit < 0) {
            return IpcReply::error("invalid args `maxBytes` for command `read_file_binary`: invalid value: integer `" +
                                   std::to_string(*limit) + "`, expected a byte count of 0 or more");
        }
        // The conversion relies on the check above: -1 would otherwise become 2^64-1, which is as
        // good as no limit.
        max_bytes = static_cast<std::uint64_t>(*limit);
    }
    return encode(projects::read_file_binary(*path, max_bytes));
}

IpcReply write_binary_file(const CommandContext&, const CommandArgs& a) {
    TAKE(path, a.string("filePath"));
    // The bound is 1 GiB, measured on the blob or array before this copy of it is made.
    TAKE(data, a.bytes("data", kMostBufferBytes));
    return encode(projects::write_binary_file(*path, *data));
}

IpcReply hold_export_picture(const CommandContext&, const CommandArgs& a) {
    TAKE(data, a.bytes("data", kMostBufferBytes));
    // bytes() has already made a copy owned by this handler, so moving it hands the picture over
    // without a second one.
    return encode(projects::hold_export_picture(std::move(*data)));
}

IpcReply release_export_pictures(const CommandContext&, const CommandArgs& a) {
    TAKE(tokens, a.strings("tokens", kMostPictures));
    projects::release_export_pictures(*tokens);
    // Releasing gives no result to encode, so success is answered by hand with the null that a
    // Status would give.
    return IpcReply::json("null");
}

IpcReply write_export_document(const CommandContext&, const CommandArgs& a) {
    TAKE(path, a.string("filePath"));
    TAKE(format, a.string("format"));
    TAKE(data, a.bytes("data", kMostBufferBytes));
    TAKE(pictures, a.stand_in_pictures("pictures", kMostPictures));
    return encode(projects::write_export_document(*path, *format, *data, *pictures));
}

#undef TAKE

}  // namespace

// The table is a function-local static: it is built once, on first use, and the returned reference
// stays valid. Names are matched exactly. The class picks the worker pool, and an entry without a
// fourth field is not tied to the analysis cancel.
const std::vector<CommandSpec>& command_table() {
    using enum CommandClass;
    using enum CancelledBy;
    static const std::vector<CommandSpec> table = {
        {"probe_video", async, probe_video},
        {"extract_audio", async, extract_audio, analysis_cancel},
        {"create_light_video", async, create_light_video, analysis_cancel},
        {"read_recording_end", async, read_recording_end, analysis_cancel},
        // Not stopped by a cancel: a cancelled run cleans up through it.
        {"remove_analysis_media", async, remove_analysis_media},
        {"extract_screenshots", async, extract_screenshots, analysis_cancel},
        {"select_stable_frames", async, select_stable_frames, analysis_cancel},
        {"crop_image", async, crop_image},
        {"copy_image_to_session", async, copy_image_to_session},
        {"list_screenshots", async, list_screenshots},
        {"read_screenshot_base64", async, read_screenshot_base64},
        {"read_screenshot_bytes", async, read_screenshot_bytes},
        {"read_screenshot_headers", async, read_screenshot_headers},
        {"write_screenshot_base64", async, write_screenshot_base64},
        {"auth_send_code", async, auth_send_code},
        {"auth_verify_code", async, auth_verify_code},
        {"auth_logout", async, auth_logout},
        {"auth_get_status", async, auth_get_status},
        {"start_analysis_session", async, start_analysis_session},
        {"finish_analysis_session", async, finish_analysis_session},
        {"refund_analysis_session", async, refund_analysis_session},
        {"save_project", sync, save_project},
        {"load_project", sync, load_project},
        {"delete_project", sync, delete_project},
        {"export_project", sync, export_project},
        {"import_project", sync, import_project},
        {"load_project_index", sync, load_project_index},
        {"save_project_index", sync, save_project_index},
        {"save_autosave", sync, save_autosave},
        {"load_autosave", sync, load_autosave},
        // Only reads, and a large autosave takes a while to sum up: the
        // project index the main page asks for meanwhile need not wait.
        {"load_autosave_summary", async, load_autosave_summary},
        {"delete_autosave", sync, delete_autosave},
        {"get_projects_dir", sync, get_projects_dir},
        {"read_file_binary", sync, read_file_binary},
        {"write_binary_file", sync, write_binary_file},
        {"hold_export_picture", async, hold_export_picture},
        {"release_export_pictures", async, release_export_pictures},
        // Reads the pictures and writes a whole document: the project store
        // need not wait for it.
        {"write_export_document", async, write_export_document},
    };
    return table;
}

namespace {

// 16 shifted by 20 bits is 16777216 bytes, or 16 MiB.
constexpr std::size_t kLargeTransferBytes = 16u << 20;

// Counts the buffers that can be large, the raw body and the blobs. The parsed JSON arguments are
// left out of the sum.
std::size_t payload_bytes(const shell::IpcPayload& payload) {
    std::size_t total = payload.raw_bytes.size();
    for (const Bytes& blob : payload.blobs) total += blob.size();
    return total;
}

}  // namespace

// A body that throws must still answer, or the page would wait forever.
IpcReply run_body(CommandBody body, const CommandContext& context, const CommandArgs& args) {
    // Both ways of throwing end in a normal error reply, so the caller can go on to free the
    // payload and answer as after any other failure.
    try {
        return body(context, args);
    } catch (const std::exception& e) {
        return IpcReply::error(std::string("internal error: ") + e.what());
    } catch (...) {
        // Something not derived from std::exception offers no text to pass on, so the reply is the
        // bare message.
        return IpcReply::error("internal error");
    }
}

// Returns false for an unknown command, leaving the request untouched so that the caller can still
// answer it. True means that the request has been taken over and the reply will come from a
// worker.
bool invoke_handler(const std::shared_ptr<CommandContext>& context, const CommandRunners& runners,
                    shell::CommandRequest& request) {
    const std::vector<CommandSpec>& table = command_table();
    auto spec = std::find_if(table.begin(), table.end(),
                             [&](const CommandSpec& s) { return request.name == s.name; });
    if (spec == table.end()) return false;

    // Sync commands go to the in-order pool, which is how the project store commands avoid
    // overlapping. Async ones go to the general pool and may run beside them.
    WorkerPool& pool = spec->command_class == CommandClass::sync ? runners.in_order : runners.tasks;
    std::optional<media::AnalysisStamp> stamp;
    // Taken now and not inside the task: a cancel that arrives while the task waits in the queue
    // must count as later than the stamp.
    if (spec->cancelled_by == CancelledBy::analysis_cancel) stamp = media::current_analysis_stamp();
    // The task owns the request; nothing tracks it after this point.
    pool.spawn([context, body = spec->body, stamp, name = std::move(request.name),
                payload = std::move(request.payload), reply = std::move(request.reply)]() mutable {
        // A command without a stamp always yields false here, so cancels do not affect it.
        const auto cancelled = [stamp] { return stamp && media::analysis_cancelled_since(*stamp); };
        // A run cancelled while it was still queued is answered at once, and its body does not
        // start.
        if (cancelled()) {
            reply(IpcReply::error(media::kAnalysisCancelledMessage));
            return;
        }
        // The scope lasts until the task ends, so the whole body runs inside it.
        media::AnalysisStampScope scope(stamp);
        // args refers to the payload without copying it, so the payload must stay intact until the
        // body has returned.
        CommandArgs args(name, payload);
        IpcReply answer = run_body(body, *context, args);
        // Measured before the payload is emptied and the answer moved away, since both would count
        // as nothing afterwards. A 10 MiB blob answered with 6 MiB reaches the 16 MiB limit
        // exactly and counts as large.
        const bool large = payload_bytes(payload) + answer.bytes.size() + answer.json_text.size() >= kLargeTransferBytes;
        // Frees the request's buffers before the reply goes out. From here on args must not be
        // used, because the data it refers to has been replaced.
        payload = {};
        // Whatever a cancelled body made of its stopped runs, the page had
        // stopped waiting: one plain answer for the log.
        reply(cancelled() ? IpcReply::error(media::kAnalysisCancelledMessage) : std::move(answer));
        // The allocator would keep the freed megabytes of a large transfer
        // for itself, and the app would stay that size.
        if (large) return_free_memory();
    });
    // Reached as soon as the task is queued, whether or not the command has run yet.
    return true;
}

}  // namespace qv::app
