/*
 * Builds the JavaScript that runs inside the page and the hash by which a content security policy
 * can name a script. The core script joins host values to a constant body and leaves one frozen
 * object on `window`; the two link scripts are constants that use that object's `invoke` at click
 * time, so it has to exist by then. Calls leave the page as POST requests, while events and
 * channel messages enter through `_event` and `_channel`.
 */
#include "shell/page_scripts.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

namespace qv::shell {

namespace {

// Starts inside a function whose opening, with `mediaBase` and `config`, comes from
// core_page_script. `encode` sends raw bytes as 'R' plus the bytes; other arguments become 'J', a
// little-endian 32-bit JSON length, the JSON, then each blob after its own length. For {a: 3
// bytes} the JSON {"a":{"$bytes":0}} takes 18 bytes, the blob's length sits at offset 23 and the
// body is 30 bytes long. When a response is not ok, `invoke` throws a string, whether or not the
// error body is JSON. `_event` walks a copy of the handlers, so one may unsubscribe during the
// call.
const char* const core_script_body = R"JS(
  if (window.__qvHost) return;
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;

  function encode(args) {
    if (args instanceof ArrayBuffer) args = new Uint8Array(args);
    if (args instanceof Uint8Array) {
      const body = new Uint8Array(1 + args.byteLength);
      body[0] = 0x52; // 'R'
      body.set(args, 1);
      return body;
    }
    const blobs = [];
    const json = JSON.stringify(args === undefined ? {} : args, (key, value) => {
      if (value instanceof ArrayBuffer) value = new Uint8Array(value);
      if (ArrayBuffer.isView(value)) {
        blobs.push(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
        return { $bytes: blobs.length - 1 };
      }
      return value;
    });
    const text = new TextEncoder().encode(json);
    let size = 1 + 4 + text.byteLength;
    for (const blob of blobs) size += 4 + blob.byteLength;
    const body = new Uint8Array(size);
    const view = new DataView(body.buffer);
    body[0] = 0x4a; // 'J'
    view.setUint32(1, text.byteLength, true);
    body.set(text, 5);
    let at = 5 + text.byteLength;
    for (const blob of blobs) {
      view.setUint32(at, blob.byteLength, true);
      body.set(blob, at + 4);
      at += 4 + blob.byteLength;
    }
    return body;
  }

  async function invoke(cmd, args) {
    let response;
    try {
      response = await fetch("ipc://localhost/" + encodeURIComponent(cmd), {
        method: "POST",
        headers: { "Content-Type": "text/plain" },
        body: encode(args),
      });
    } catch (error) {
      throw "IPC transport failed: " + String(error);
    }
    const type = response.headers.get("Content-Type") || "";
    if (!response.ok) {
      const text = await response.text();
      try { throw JSON.parse(text); } catch (e) { if (typeof e === "string") throw e; throw text; }
    }
    if (type.startsWith("application/octet-stream")) {
      return new Uint8Array(await response.arrayBuffer());
    }
    return JSON.parse(await response.text());
  }

  function channel(onmessage) {
    const id = nextChannel++;
    const handle = {
      id,
      onmessage,
      toJSON() { return { $channel: id }; },
      close() { channels.delete(id); },
    };
    channels.set(id, handle);
    return handle;
  }

  function listen(event, handler) {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(handler);
    invoke("plugin:event|listen", { event }).catch(() => {});
    return () => {
      set.delete(handler);
      if (set.size === 0) {
        listeners.delete(event);
        invoke("plugin:event|unlisten", { event }).catch(() => {});
      }
    };
  }

  Object.defineProperty(window, "__qvHost", {
    value: Object.freeze({
      invoke,
      channel,
      listen,
      mediaBase,
      config,
      _event(event, payload) {
        const set = listeners.get(event);
        if (event === "window:close-requested") {
          // Tell the host the page is alive; without a guard, close at once.
          invoke("plugin:event|emit", { event: "window:close-ack" }).catch(() => {});
          if (!set || set.size === 0) {
            invoke("plugin:window|destroy").catch(() => {});
            return;
          }
        }
        if (!set) return;
        for (const handler of [...set]) {
          try { handler({ event, payload }); } catch (e) { console.error("[bridge]", e); }
        }
      },
      _channel(id, message) {
        const handle = channels.get(id);
        if (handle && handle.onmessage) handle.onmessage(message);
      },
    }),
  });
})();
)JS";

}  // namespace

std::string core_page_script(const std::string& media_base_url, const config::AppConfig& config) {
    const nlohmann::json page_config = {{"privacyPolicyUrl", config.privacy_policy_url}};
    // dump() writes the URL as a quoted, escaped literal, so a quote inside it, as in a"b, becomes
    // "a\"b" and does not end the string early. The function opened here is closed by the last
    // line of core_script_body, so the two have to change together.
    return "(() => {\n  const mediaBase = " + nlohmann::json(media_base_url).dump() + ";\n  const config = Object.freeze(" +
           page_config.dump() + ");" + core_script_body;
}

// Waits for DOMContentLoaded because document.body is null until the body is parsed. Links with
// other schemes are left to the web view. Its preventDefault also tells opener_link_script, which
// listens further out on `window`, that the click is taken.
const char* const shell_link_script = R"JS((() => {
  document.addEventListener("DOMContentLoaded", () => {
    document.body.addEventListener("click", (event) => {
      const link = event.target instanceof Element ? event.target.closest("a") : null;
      if (!link || link.target !== "_blank") return;
      const href = link.href;
      if (!href || !/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
      event.preventDefault();
      window.__qvHost.invoke("plugin:shell|open", { path: href }).catch((e) => console.error(e));
    });
  });
})();
)JS";

// A click bubbles to `window` last, so the defaultPrevented test sees what the page or
// shell_link_script did and one click is not opened twice. An address that URL cannot parse keeps
// its default handling.
const char* const opener_link_script = R"JS((() => {
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest("a") : null;
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href); } catch { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    event.preventDefault();
    window.__qvHost.invoke("plugin:opener|open_url", { url: url.href }).catch((e) => console.error(e));
  });
})();
)JS";

// The hash covers the exact bytes, so pass the very string that goes into the page; a changed
// space or media URL gives another hash.
std::string script_hash_source(const std::string& script) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
    // The length macro counts the terminating NUL: 32 digest bytes give 44 characters, so 45 in
    // all.
    char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + encoded + "'";
}

}  // namespace qv::shell
