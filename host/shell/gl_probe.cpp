#include "shell/gl_probe.h"

#include "shell/drawing_mode.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <optional>
#include <vector>

namespace qv::shell {

namespace {

constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER, without pulling in a GL header for one constant
using GetString = const unsigned char* (*)(unsigned);

bool has_extension(const char* list, const char* name) {
    if (!list) return false;
    const std::size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + length, name)) {
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
    }
    return false;
}

EGLDisplay open_display() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // The engine draws off screen, on the render device or without one; a
    // surfaceless display finds the same driver without touching the window system.
    if (has_extension(client, "EGL_MESA_platform_surfaceless")) {
        auto get_platform_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (get_platform_display) {
            EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (display != EGL_NO_DISPLAY) return display;
        }
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

// The devices EGL can draw on, as "software" or their render node's file,
// or none when EGL cannot list them. Listing them opens no driver.
std::optional<std::vector<std::string>> list_devices() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_extension(client, "EGL_EXT_device_enumeration") && !has_extension(client, "EGL_EXT_device_base")) {
        return std::nullopt;
    }
    auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (!query_devices || !query_string) return std::nullopt;
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!query_devices(16, devices, &count)) return std::nullopt;
    std::vector<std::string> found;
    for (EGLint i = 0; i < count; ++i) {
        const char* extensions = query_string(devices[i], EGL_EXTENSIONS);
        if (has_extension(extensions, "EGL_MESA_device_software")) {
            found.push_back("software");
            continue;
        }
        const char* node = has_extension(extensions, "EGL_EXT_device_drm_render_node")
                               ? query_string(devices[i], EGL_DRM_RENDER_NODE_FILE_EXT)
                               : nullptr;
        if (!node && has_extension(extensions, "EGL_EXT_device_drm")) node = query_string(devices[i], EGL_DRM_DEVICE_FILE_EXT);
        found.push_back(node ? node : "a GPU device");
    }
    return found;
}

// The renderer's name through a context made without a surface, or "" when none can be made.
std::string renderer_name() {
    EGLDisplay display = open_display();
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return "";
    std::string renderer;
    // No surface type asked: the context is made current without one.
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    if (eglBindAPI(EGL_OPENGL_ES_API) && eglChooseConfig(display, config_attributes, &config, 1, &configs) &&
        configs > 0) {
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
        if (context != EGL_NO_CONTEXT) {
            if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
                auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
                const unsigned char* name = get_string ? get_string(kGlRenderer) : nullptr;
                if (name) renderer = reinterpret_cast<const char*>(name);
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
            eglDestroyContext(display, context);
        }
    }
    eglTerminate(display);
    eglReleaseThread();
    return renderer;
}

}  // namespace

GlProbe probe_gl() { return judge_gl(list_devices(), renderer_name); }

}  // namespace qv::shell
