// The window thread's renderer and its textures: which renderer draws the
// window, the textures kept at the size the window needs now, and the
// present itself.
#include <SDL.h>

#include <array>
#include <cstdint>

#include "backends/window/steady_clock.h"
#include "backends/window/window_thread_parts.h"
#include "backends/window/x11_display.h"

namespace updrift::window::thread_parts {

namespace {

// The software renderer whenever OpenGL would itself be drawn by the
// processor: it starts faster, needs a fraction of the memory and threads,
// and presents far sooner than OpenGL on a software rasteriser.
bool wants_software_renderer() {
    if (shown.options.renderer == "software") return true;
    if (shown.options.renderer == "accelerated") return false;
    return !x11::has_gpu_rendering(shown.sdl_window);
}

SDL_Renderer* create_software_renderer() {
    // Else SDL tries an OpenGL context to decide how to draw the window.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_CreateRenderer(shown.sdl_window, -1,
                              SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
}

void release_prescaled_texture() {
    if (shown.prescaled_texture) SDL_DestroyTexture(shown.prescaled_texture);
    shown.prescaled_texture = nullptr;
    shown.prescaled_size = {};
}

void release_shown_size_texture() {
    if (shown.shown_size_texture) SDL_DestroyTexture(shown.shown_size_texture);
    shown.shown_size_texture = nullptr;
    shown.shown_size = {};
}

void copy_screen_to_texture() {
    const std::array<std::uint32_t, 256> colours = argb_colours(shown.shown_palette);
    void* texels = nullptr;
    int pitch_bytes = 0;
    if (SDL_LockTexture(shown.screen_texture, nullptr, &texels, &pitch_bytes) != 0) return;
    for (int y = 0; y < screen_height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) +
                                                     static_cast<std::ptrdiff_t>(y) * pitch_bytes);
        const std::uint8_t* source = shown.shown_pixels.data() + y * screen_width;
        for (int x = 0; x < screen_width; ++x) row[x] = colours[source[x]];
    }
    SDL_UnlockTexture(shown.screen_texture);
}

// Kept only at the size the window needs now: a window that shrinks gives
// back the memory of the larger one at once.
SDL_Texture* prescaled_texture(PixelSize size) {
    if (size.width == 0) {
        release_prescaled_texture();
        return nullptr;
    }
    if (shown.prescaled_texture && shown.prescaled_size == size) return shown.prescaled_texture;
    release_prescaled_texture();
    if (!SDL_RenderTargetSupported(shown.renderer)) return nullptr;
    shown.prescaled_texture = SDL_CreateTexture(shown.renderer, SDL_PIXELFORMAT_ARGB8888,
                                                SDL_TEXTUREACCESS_TARGET, size.width, size.height);
    if (!shown.prescaled_texture) return nullptr;
    shown.prescaled_size = size;
    SDL_SetTextureScaleMode(shown.prescaled_texture, SDL_ScaleModeLinear);
    return shown.prescaled_texture;
}

// The accelerated renderer enlarges and blends with textures.
SDL_Texture* picture_from_textures(const FrameGeometry& geometry) {
    copy_screen_to_texture();
    SDL_Texture* prescaled = prescaled_texture(geometry.prescaled);
    if (prescaled == nullptr) return shown.screen_texture;
    SDL_SetRenderTarget(shown.renderer, prescaled);
    SDL_RenderCopy(shown.renderer, shown.screen_texture, nullptr, nullptr);
    SDL_SetRenderTarget(shown.renderer, nullptr);
    return prescaled;
}

// The processor's renderer gets the picture made at its shown size. A texture
// keeps what it was given, so only the rows that changed are made again.
SDL_Texture* picture_at_shown_size(const FrameGeometry& geometry) {
    const PixelSize size{geometry.letterbox.width, geometry.letterbox.height};
    if (shown.shown_size_texture == nullptr || !(shown.shown_size == size)) {
        release_shown_size_texture();
        shown.shown_size_texture =
            SDL_CreateTexture(shown.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              size.width, size.height);
        if (shown.shown_size_texture == nullptr) return nullptr;
        shown.shown_size = size;
        shown.scaler.forget();
    }
    for (const RowSpan& rows : shown.scaler.update(shown.shown_pixels, shown.shown_palette, size)) {
        const SDL_Rect changed{0, rows.first, size.width, rows.end - rows.first};
        void* texels = nullptr;
        int pitch_bytes = 0;
        if (SDL_LockTexture(shown.shown_size_texture, &changed, &texels, &pitch_bytes) != 0) {
            shown.scaler.forget();
            return nullptr;
        }
        shown.scaler.make_rows(rows, static_cast<std::uint32_t*>(texels),
                               pitch_bytes / static_cast<int>(sizeof(std::uint32_t)));
        SDL_UnlockTexture(shown.shown_size_texture);
    }
    return shown.shown_size_texture;
}

void present_screen() {
    PixelSize drawable;
    SDL_GetRendererOutputSize(shown.renderer, &drawable.width, &drawable.height);
    const FrameGeometry geometry = frame_geometry(drawable);
    if (geometry.letterbox.width <= 0 || geometry.letterbox.height <= 0) return;
    SDL_Texture* picture = shown.draws_with_processor ? picture_at_shown_size(geometry)
                                                      : picture_from_textures(geometry);
    SDL_SetRenderDrawColor(shown.renderer, 0, 0, 0, 255);
    SDL_RenderClear(shown.renderer);
    const SDL_Rect target{geometry.letterbox.x, geometry.letterbox.y, geometry.letterbox.width,
                          geometry.letterbox.height};
    if (picture) SDL_RenderCopy(shown.renderer, picture, nullptr, &target);
    SDL_RenderPresent(shown.renderer);
}

}  // namespace

SDL_Renderer* create_renderer() {
    if (wants_software_renderer()) return create_software_renderer();
    SDL_Renderer* renderer = SDL_CreateRenderer(
        shown.sdl_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (renderer == nullptr && shown.options.renderer.empty()) return create_software_renderer();
    return renderer;
}

bool create_screen_texture() {
    shown.screen_texture =
        SDL_CreateTexture(shown.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          screen_width, screen_height);
    if (!shown.screen_texture) return false;
    SDL_SetTextureScaleMode(shown.screen_texture, SDL_ScaleModeNearest);
    return true;
}

void destroy_textures() {
    release_prescaled_texture();
    release_shown_size_texture();
    if (shown.screen_texture) SDL_DestroyTexture(shown.screen_texture);
    shown.screen_texture = nullptr;
}

void read_refresh_rate() {
    SDL_DisplayMode mode{};
    const int display_index = SDL_GetWindowDisplayIndex(shown.sdl_window);
    const bool known = display_index >= 0 && SDL_GetCurrentDisplayMode(display_index, &mode) == 0 &&
                       mode.refresh_rate > 0;
    shown.pacing.set_refresh_hz(known ? mode.refresh_rate : 0);
}

void present_and_time_it() {
    const double started_ms = steady_ms();
    present_screen();
    shown.pacing.presented(started_ms, steady_ms());
}

}  // namespace updrift::window::thread_parts
