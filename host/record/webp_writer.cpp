// Animated lossless WebP: each frame only the rectangle that changed, with
// what did not change inside it left transparent over the frame before,
// coded by libwebp on worker threads (frames are independent once their
// rectangle is chosen, so the bytes never depend on the threads) and put
// together in order here, as libwebp's muxer would, chunk by chunk as they
// come: the muxer keeps every frame until the end and walks all of them for
// each one added, so its time grew with the square of the length.

#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/record/frame_writer.h"
#include "machine/timing.h"

namespace rosette::record {

namespace {

// A frame covering the whole canvas without blending every 4 seconds, so
// that a player can seek without decoding from the start; 0.04% of the size.
constexpr std::uint64_t key_frame_spacing = 280;

// The RIFF size is 32 bits; libwebp's own readers take at most this.
constexpr std::uint64_t max_riff_payload_bytes = 0xFFFF'FFFFu - 8 - 1;
constexpr std::size_t riff_header_bytes = 12, anmf_header_bytes = 24;

void put_le(std::vector<std::uint8_t>& to, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_chunk_header(std::vector<std::uint8_t>& to, const char (&tag)[5], std::uint32_t size) {
    to.insert(to.end(), tag, tag + 4);
    put_le(to, size, 4);
}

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
    std::uint64_t n = 0;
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
        if (!WebPConfigInit(&config_)) {
            error_ = "cannot start the webp encoder: this libwebp is not the one it was built with";
            return;
        }
        config_.lossless = 1;
        // The effort that makes the frames smallest short of the slowest
        // methods: about 3 ms a frame, spread over the workers.
        config_.method = 2;
        config_.quality = 100;
        config_.exact = 1;
        // An animation (0x02) whose lossless frames count as alpha (0x10), on
        // a black background, looping for ever.
        std::vector<std::uint8_t> header;  // the muxer's, with the RIFF size filled in at the end
        header.insert(header.end(), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'});
        put_chunk_header(header, "VP8X", 10);
        put_le(header, 0x12, 4);
        put_le(header, static_cast<std::uint32_t>(width_ - 1), 3);
        put_le(header, static_cast<std::uint32_t>(height_ - 1), 3);
        put_chunk_header(header, "ANIM", 6);
        put_le(header, 0xFF000000u, 4);
        put_le(header, 0, 2);
        header_ = std::move(header);
        size_bytes_ = header_.size();
        in_place_ = out_.can_patch();
        started_ = true;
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
    }
    WebpWriter(const WebpWriter&) = delete;
    WebpWriter& operator=(const WebpWriter&) = delete;

    bool wants(std::uint64_t) const override { return true; }
    bool add(const Picture& picture, std::uint64_t n) override {
        if (!started_) return false;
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
        job->n = n;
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
        // A few frames ahead of the file at most, so memory stays flat.
        while (in_order_.size() > 2 * workers_.size() + 1)
            if (!push_oldest(in_order_[1]->start_ms)) return false;
        return true;
    }
    bool finish() override {
        if (!started_) return false;
        while (!in_order_.empty())
            if (!push_oldest(in_order_.size() > 1 ? in_order_[1]->start_ms : timestamp_ms(frames_))) return false;
        // A single image is written as a still, as the muxer writes it.
        if (!first_sent_) return out_.write(first_.data() + anmf_header_bytes, first_.size() - anmf_header_bytes);
        std::array<std::uint8_t, 4> riff_size{};
        for (unsigned i = 0; i < 4; ++i) riff_size[i] = static_cast<std::uint8_t>((size_bytes_ - 8) >> (8 * i));
        if (in_place_) return out_.patch(4, riff_size.data(), riff_size.size());
        std::copy(riff_size.begin(), riff_size.end(), held_.front().begin() + 4);  // the header is in the first block
        for (const auto& block : held_)
            if (!out_.write(block.data(), block.size())) return false;
        return true;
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

    // Written as it comes where the file can be patched at the end, else
    // held until then: a RIFF file starts with its size.
    bool emit(const std::uint8_t* data, std::size_t size) {
        if (in_place_) return out_.write(data, size);
        // In blocks, so that what is held is never much more than the file.
        constexpr std::size_t block_bytes = 1 << 20;
        while (size > 0) {
            if (held_.empty() || held_.back().size() == block_bytes) held_.emplace_back().reserve(block_bytes);
            const std::size_t n = std::min(size, block_bytes - held_.back().size());
            held_.back().insert(held_.back().end(), data, data + n);
            data += n;
            size -= n;
        }
        return true;
    }

    // `chunk` is the ANMF chunk's header, then the frame as a still: its RIFF
    // header, left out of the animation, and its image. The first is held
    // until there is a second, since one alone is written as the still.
    bool emit_frame(const std::vector<std::uint8_t>& chunk) {
        const auto emit_chunk = [this](const std::vector<std::uint8_t>& c) {
            return emit(c.data(), anmf_header_bytes) &&
                   emit(c.data() + anmf_header_bytes + riff_header_bytes,
                        c.size() - anmf_header_bytes - riff_header_bytes);
        };
        size_bytes_ += chunk.size() - riff_header_bytes;
        if (first_.empty() && !first_sent_) {
            first_ = chunk;
            return true;
        }
        if (!first_sent_) {
            first_sent_ = true;
            if (!emit(header_.data(), header_.size()) || !emit_chunk(first_)) return false;
            first_.clear();
        }
        return emit_chunk(chunk);
    }

    // Waits for the oldest frame and writes it, lasting until `end_ms`.
    bool push_oldest(int end_ms) {
        Job& job = *in_order_.front();
        {
            std::unique_lock lock(mutex_);
            finished_.wait(lock, [&] { return job.done; });
        }
        bool ok = job.ok;
        // A lone lossless image: its RIFF header, then the VP8L chunk, padded, that becomes the frame's.
        if (ok && (job.coded.size <= riff_header_bytes + 8 ||
                   std::memcmp(job.coded.mem + riff_header_bytes, "VP8L", 4) != 0))
            ok = false;
        if (!ok) {
            error_ = "cannot encode webp: out of memory";
        } else {
            const std::size_t image_bytes = job.coded.size - riff_header_bytes;
            if (size_bytes_ - 8 + anmf_header_bytes + image_bytes > max_riff_payload_bytes) {
                error_ = "cannot write webp: a WebP file holds at most 4 GiB, and recorded frame " +
                         std::to_string(job.n) + " would pass that; record fewer frames, or y4m";
                ok = false;
            } else {
                std::vector<std::uint8_t> chunk;
                put_chunk_header(chunk, "ANMF", static_cast<std::uint32_t>(16 + image_bytes));
                put_le(chunk, static_cast<std::uint32_t>(job.rect.x / 2), 3);
                put_le(chunk, static_cast<std::uint32_t>(job.rect.y / 2), 3);
                put_le(chunk, static_cast<std::uint32_t>(job.rect.width - 1), 3);
                put_le(chunk, static_cast<std::uint32_t>(job.rect.height - 1), 3);
                put_le(chunk, static_cast<std::uint32_t>(end_ms - job.start_ms), 3);
                chunk.push_back(job.blend ? 0x00 : 0x02);  // bit 1: do not blend; bit 0 clear: no disposal
                chunk.insert(chunk.end(), job.coded.mem, job.coded.mem + job.coded.size);
                ok = emit_frame(chunk);
            }
        }
        WebPMemoryWriterClear(&job.coded);
        in_order_.pop_front();
        return ok;
    }

    OutputFile& out_;
    int width_, height_;
    std::vector<std::uint32_t> canvas_, previous_;
    WebPConfig config_{};
    bool started_ = false;
    std::vector<std::uint8_t> header_;  // RIFF, VP8X, ANIM
    std::vector<std::uint8_t> first_;   // the first frame's chunk, until there is a second
    bool first_sent_ = false;
    bool in_place_ = false;  // written to the file as it comes, the size patched at the end
    std::deque<std::vector<std::uint8_t>> held_;  // otherwise the whole file, until the end
    std::uint64_t size_bytes_ = 0;    // of the whole animation so far, held or written
    std::uint64_t frames_ = 0;
    std::deque<std::unique_ptr<Job>> in_order_;  // submitted, not yet written, oldest first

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
