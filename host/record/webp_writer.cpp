// Animated lossless WebP: each frame only the rectangle that changed, with
// what did not change inside it left transparent over the frame before,
// coded by libwebp on worker threads (frames are independent once their
// rectangle is chosen, so the bytes never depend on the threads) and put
// together in order by its muxer.

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/record/frame_writer.h"
#include "machine/timing.h"

namespace rosette::record {

namespace {

// A frame covering the whole canvas without blending every 4 seconds, so
// that a player can seek without decoding from the start; 0.04% of the size.
constexpr std::uint64_t key_frame_spacing = 280;

// When recorded frame n starts, in whole milliseconds, rounded from the
// exact time: each frame lasts 14 or 15 ms and the whole never drifts.
int timestamp_ms(std::uint64_t n) {
    const std::uint64_t num = n * timing::frame_ticks * 1000;
    return static_cast<int>((num + timing::ticks_per_second / 2) / timing::ticks_per_second);
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// One frame on its way through a worker.
struct Job {
    std::vector<std::uint32_t> argb;  // rect.width x rect.height
    Rect rect;
    bool blend = false;
    int start_ms = 0;
    bool done = false, ok = false;  // under the writer's lock
    WebPMemoryWriter coded{};
};

class WebpWriter final : public FrameWriter {
public:
    WebpWriter(OutputFile& out, const Geometry& geometry)
        : out_(out),
          width_(geometry.width()),
          height_(geometry.height()),
          canvas_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)),
          previous_(canvas_.size()) {
        if (!WebPConfigInit(&config_)) return;
        config_.lossless = 1;
        // The effort that makes the frames smallest short of the slowest
        // methods: about 3 ms a frame, spread over the workers.
        config_.method = 2;
        config_.quality = 100;
        config_.exact = 1;
        mux_ = WebPMuxNew();
        const WebPMuxAnimParams params{0xFF000000u, 0};  // black, for ever
        if (!mux_ || WebPMuxSetCanvasSize(mux_, width_, height_) != WEBP_MUX_OK ||
            WebPMuxSetAnimationParams(mux_, &params) != WEBP_MUX_OK) {
            error_ = "cannot start the webp encoder: out of memory";
            if (mux_) WebPMuxDelete(mux_);
            mux_ = nullptr;
            return;
        }
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    }
    ~WebpWriter() override {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (auto& w : workers_) w.join();
        for (auto& job : in_order_) WebPMemoryWriterClear(&job->coded);
        if (mux_) WebPMuxDelete(mux_);
    }
    WebpWriter(const WebpWriter&) = delete;
    WebpWriter& operator=(const WebpWriter&) = delete;

    bool wants(std::uint64_t) const override { return true; }
    bool add(const Picture& picture, std::uint64_t n) override {
        if (!mux_) return false;
        std::array<std::uint32_t, 16> argb{};
        for (unsigned v = 0; v < 16; ++v) {
            const auto& c = picture.colours[v];
            argb[v] = 0xFF000000u | std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2];
        }
        for (std::size_t i = 0; i < canvas_.size(); ++i) canvas_[i] = argb[picture.values[i]];
        const bool key = n % key_frame_spacing == 0;
        const Rect r = key ? Rect{0, 0, width_, height_} : changed();
        frames_ = n + 1;
        if (r.width == 0) return true;  // the frame before lasts longer

        auto job = std::make_unique<Job>();
        job->rect = r;
        job->blend = !key;
        job->start_ms = timestamp_ms(n);
        const auto w = static_cast<std::size_t>(r.width);
        job->argb.resize(w * static_cast<std::size_t>(r.height));
        for (int y = 0; y < r.height; ++y) {
            const std::size_t at =
                static_cast<std::size_t>(r.y + y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(r.x);
            std::uint32_t* o = job->argb.data() + static_cast<std::size_t>(y) * w;
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint32_t c = canvas_[at + x];
                o[x] = job->blend && c == previous_[at + x] ? 0u : c;  // transparent: the frame before shows
            }
        }
        std::swap(previous_, canvas_);
        {
            const std::lock_guard lock(mutex_);
            todo_.push_back(job.get());
        }
        work_.notify_one();
        in_order_.push_back(std::move(job));
        // A few frames ahead of the muxer at most, so memory stays flat.
        while (in_order_.size() > 2 * workers_.size() + 1)
            if (!push_oldest(in_order_[1]->start_ms)) return false;
        return true;
    }
    bool finish() override {
        if (!mux_) return false;
        while (!in_order_.empty())
            if (!push_oldest(in_order_.size() > 1 ? in_order_[1]->start_ms : timestamp_ms(frames_))) return false;
        WebPData data;
        WebPDataInit(&data);
        if (WebPMuxAssemble(mux_, &data) != WEBP_MUX_OK) {
            error_ = "cannot put the webp together: out of memory";
            return false;
        }
        const bool ok = out_.write(data.bytes, data.size);
        WebPDataClear(&data);
        return ok;
    }

private:
    // The rectangle of canvas_ that differs from previous_, its corner on even
    // coordinates as WebP stores them; empty when nothing changed.
    Rect changed() const {
        int x0 = width_, x1 = 0, y0 = height_, y1 = 0;
        const auto w = static_cast<std::size_t>(width_);
        for (int y = 0; y < height_; ++y) {
            const std::uint32_t* a = canvas_.data() + static_cast<std::size_t>(y) * w;
            const std::uint32_t* b = previous_.data() + static_cast<std::size_t>(y) * w;
            if (std::memcmp(a, b, w * 4) == 0) continue;
            int l = 0, h = width_ - 1;
            while (a[l] == b[l]) ++l;
            while (a[h] == b[h]) --h;
            x0 = std::min(x0, l);
            x1 = std::max(x1, h + 1);
            y0 = std::min(y0, y);
            y1 = y + 1;
        }
        if (y0 == height_) return {};
        x0 &= ~1;
        y0 &= ~1;
        return {x0, y0, x1 - x0, y1 - y0};
    }

    void work() {
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [this] { return stopping_ || !todo_.empty(); });
                if (stopping_) return;
                job = todo_.front();
                todo_.pop_front();
            }
            const bool ok = encode(*job);
            {
                const std::lock_guard lock(mutex_);
                job->done = true;
                job->ok = ok;
            }
            finished_.notify_all();
        }
    }

    bool encode(Job& job) const {
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) return false;
        picture.use_argb = 1;
        picture.width = job.rect.width;
        picture.height = job.rect.height;
        picture.argb = job.argb.data();  // read, not kept: exact keeps it unchanged
        picture.argb_stride = job.rect.width;
        WebPMemoryWriterInit(&job.coded);
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &job.coded;
        const bool ok = WebPEncode(&config_, &picture) != 0;
        WebPPictureFree(&picture);
        return ok;
    }

    // Waits for the oldest frame and hands it to the muxer, lasting until `end_ms`.
    bool push_oldest(int end_ms) {
        Job& job = *in_order_.front();
        {
            std::unique_lock lock(mutex_);
            finished_.wait(lock, [&] { return job.done; });
        }
        bool ok = job.ok;
        if (ok) {
            WebPMuxFrameInfo frame{};
            frame.bitstream = {job.coded.mem, job.coded.size};
            frame.x_offset = job.rect.x;
            frame.y_offset = job.rect.y;
            frame.duration = end_ms - job.start_ms;
            frame.id = WEBP_CHUNK_ANMF;
            frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
            frame.blend_method = job.blend ? WEBP_MUX_BLEND : WEBP_MUX_NO_BLEND;
            ok = WebPMuxPushFrame(mux_, &frame, 1) == WEBP_MUX_OK;
            if (!ok) error_ = "cannot put the webp together: out of memory";
        } else {
            error_ = "cannot encode webp: out of memory";
        }
        WebPMemoryWriterClear(&job.coded);
        in_order_.pop_front();
        return ok;
    }

    OutputFile& out_;
    int width_, height_;
    std::vector<std::uint32_t> canvas_, previous_;
    WebPConfig config_{};
    WebPMux* mux_ = nullptr;
    std::uint64_t frames_ = 0;
    std::deque<std::unique_ptr<Job>> in_order_;  // submitted, not yet muxed, oldest first

    std::mutex mutex_;
    std::condition_variable work_, finished_;
    std::deque<Job*> todo_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_webp_writer(OutputFile& out, const Geometry& geometry) {
    return std::make_unique<WebpWriter>(out, geometry);
}

}  // namespace rosette::record
