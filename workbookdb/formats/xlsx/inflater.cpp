/*
 * Inflates raw deflate data through whichever engine TERV_WITH_ISAL selects. The engine's stream
 * record carries all progress between calls: give() aims it at input, inflate() at output, and the
 * counters it leaves yield pending() and `produced`. Input is given only once pending() is 0,
 * because give() overwrites the pointer and count of what was left.
 */
#include "workbookdb/formats/xlsx/inflater.h"

#include <algorithm>
#include <cstdint>
#include <new>

#if TERV_WITH_ISAL
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

namespace terv::formats::xlsx {

#if TERV_WITH_ISAL

struct Inflater::State {
    inflate_state stream;  // 87 KB with its window: one per member being read
};

Inflater::Inflater() : state_(new State) {
    isal_inflate_init(&state_->stream);
    // Raw deflate, with no gzip or zlib header; set after the init, which resets the record.
    state_->stream.crc_flag = ISAL_DEFLATE;
}

Inflater::~Inflater() = default;

void Inflater::give(const unsigned char* data, std::size_t size) {
    state_->stream.next_in = const_cast<std::uint8_t*>(data);
    state_->stream.avail_in = static_cast<std::uint32_t>(size);
}

std::size_t Inflater::pending() const { return state_->stream.avail_in; }

Inflater::Status Inflater::inflate(unsigned char* out, std::size_t size, std::size_t& produced) {
    inflate_state& s = state_->stream;
    s.next_out = out;
    // The counter has 32 bits: uncapped, a size of 4 GiB would become 0. A capped call just
    // produces less, and the caller loops.
    s.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(size, 1u << 30));
    const std::uint32_t wanted = s.avail_out;
    const int status = isal_inflate(&s);
    produced = wanted - s.avail_out;
    if (status < 0) return Status::Damaged;
    // A finished stream also returns a non-negative status, so only the block state tells the end.
    if (s.block_state == ISAL_BLOCK_FINISH) return Status::End;
    return Status::More;
}

const char* Inflater::engine() { return "ISA-L"; }

#else

struct Inflater::State {
    z_stream stream{};
};

Inflater::Inflater() : state_(new State) {
    // Negative window bits mean no zlib header or trailer. On a throw the destructor does not run,
    // but `state_` still frees the State.
    if (inflateInit2(&state_->stream, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
}

// zlib allocates its window separately, so it is released before `state_` goes.
Inflater::~Inflater() { inflateEnd(&state_->stream); }

void Inflater::give(const unsigned char* data, std::size_t size) {
    state_->stream.next_in = const_cast<Bytef*>(data);
    state_->stream.avail_in = static_cast<uInt>(size);
}

std::size_t Inflater::pending() const { return state_->stream.avail_in; }

Inflater::Status Inflater::inflate(unsigned char* out, std::size_t size, std::size_t& produced) {
    z_stream& z = state_->stream;
    z.next_out = out;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    const uInt wanted = z.avail_out;
    const int status = ::inflate(&z, Z_NO_FLUSH);
    produced = wanted - z.avail_out;
    if (status == Z_STREAM_END) return Status::End;
    // Z_BUF_ERROR only means that nothing could move; it returns More with `produced` 0.
    if (status != Z_OK && status != Z_BUF_ERROR) return Status::Damaged;
    return Status::More;
}

const char* Inflater::engine() { return "zlib"; }

#endif

}  // namespace terv::formats::xlsx
