#pragma once
// A raw deflate stream (a zip member's), inflated piece by piece into the caller's buffer.
// Two engines stand behind it, chosen when the program is built: Intel's ISA-L where the
// system has it (it inflates at more than twice zlib's speed, and inflating is the largest
// single cost of reading a workbook), zlib everywhere else. Both give the same bytes.

#include <cstddef>
#include <memory>

namespace terv::formats::xlsx {

class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    enum class Status {
        More,     // the output is full or the input used up; the stream goes on
        End,      // the stream's last block is out
        Damaged,  // the bytes are no deflate stream
    };

    // The next stored bytes; they must stay in place until taken (`pending()` is 0).
    void give(const unsigned char* data, std::size_t size);
    std::size_t pending() const;
    // Up to `size` bytes into `out`; `produced` says how many.
    Status inflate(unsigned char* out, std::size_t size, std::size_t& produced);

    // The engine compiled in, for the benchmarks' records.
    static const char* engine();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace terv::formats::xlsx
