// Hand-made picture files for the loader's tests: the GIF block structure
// byte by byte, and LZW code streams packed least significant bit first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace updrift::testing {

// Codes packed into bytes, each code's lowest bit first.
struct CodePacker {
    std::vector<std::uint8_t> bytes;
    std::uint32_t pending = 0;
    int pending_bits = 0;
};

inline void pack_code(CodePacker& packer, int code, int width_bits) {
    packer.pending |= static_cast<std::uint32_t>(code) << packer.pending_bits;
    packer.pending_bits += width_bits;
    while (packer.pending_bits >= 8) {
        packer.bytes.push_back(static_cast<std::uint8_t>(packer.pending & 0xFF));
        packer.pending >>= 8;
        packer.pending_bits -= 8;
    }
}

// The packed bytes, the last partial byte included.
inline std::vector<std::uint8_t> packed_bytes(const CodePacker& packer) {
    std::vector<std::uint8_t> bytes = packer.bytes;
    if (packer.pending_bits > 0) bytes.push_back(static_cast<std::uint8_t>(packer.pending & 0xFF));
    return bytes;
}

// A code stream whose widths follow the table as a GIF decoder builds it:
// every code but the end code and the one after a clear adds an entry, and
// the width grows when the next free code passes the current mask.
struct CodeWriter {
    int min_code_size = 8;
    int next_free = 258;
    int width = 9;
    bool after_clear = false;
    CodePacker packer;
};

inline int clear_code_of(int min_code_size) { return 1 << min_code_size; }
inline int end_code_of(int min_code_size) { return (1 << min_code_size) + 1; }

inline CodeWriter code_writer(int min_code_size) {
    CodeWriter writer;
    writer.min_code_size = min_code_size;
    writer.next_free = clear_code_of(min_code_size) + 2;
    writer.width = min_code_size + 1;
    return writer;
}

inline void write_code(CodeWriter& writer, int code) {
    pack_code(writer.packer, code, writer.width);
    if (code == clear_code_of(writer.min_code_size)) {
        writer.next_free = clear_code_of(writer.min_code_size) + 2;
        writer.width = writer.min_code_size + 1;
        writer.after_clear = true;
        return;
    }
    if (code == end_code_of(writer.min_code_size)) return;
    if (writer.after_clear) {
        writer.after_clear = false;
        return;
    }
    if (writer.next_free < 4096) {
        ++writer.next_free;
        if (writer.next_free > (1 << writer.width) - 1 && writer.width < 12) ++writer.width;
    }
}

// Clear, every pixel as a single-byte code, end.
inline std::vector<std::uint8_t> literal_stream(int min_code_size, const std::vector<int>& pixels,
                                                bool with_end_code = true) {
    CodeWriter writer = code_writer(min_code_size);
    write_code(writer, clear_code_of(min_code_size));
    for (const int pixel : pixels) write_code(writer, pixel);
    if (with_end_code) write_code(writer, end_code_of(min_code_size));
    return packed_bytes(writer.packer);
}

// One width for a run of codes, for streams whose widths a test states itself.
struct CodeRun {
    std::vector<int> codes;
    int width_bits;
};

inline std::vector<std::uint8_t> packed_runs(const std::vector<CodeRun>& runs) {
    CodePacker packer;
    for (const CodeRun& run : runs)
        for (const int code : run.codes) pack_code(packer, code, run.width_bits);
    return packed_bytes(packer);
}

// A picture file, field by field. By default: GIF89a, no global colour table,
// background 0, one image of 1 x 1 at (0, 0), code size 8, no data.
struct GifFile {
    std::string signature = "GIF89a";
    int screen_width = 320;
    int screen_height = 200;
    int screen_flags = 0;
    int background = 0;
    int aspect = 0;
    std::vector<std::uint8_t> colour_table;        // written as given, after the aspect byte
    std::vector<std::string> blocks_before_image;  // whole blocks, introducer included
    bool image_separator = true;
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    int image_flags = 0;
    int min_code_size = 8;
    std::vector<std::uint8_t> data;  // the packed code stream
    int block_bytes = 255;           // bytes per data sub-block
    bool block_terminator = true;
    bool trailer = true;
};

inline void put_word(std::string& out, int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// An extension block: introducer, label, then the given sub-blocks and a
// terminator.
inline std::string extension_block(int label, const std::vector<std::string>& sub_blocks) {
    std::string out = "\x21";
    out += static_cast<char>(label);
    for (const std::string& sub_block : sub_blocks) {
        out += static_cast<char>(sub_block.size());
        out += sub_block;
    }
    out += '\0';
    return out;
}

inline std::string gif_bytes(const GifFile& gif) {
    std::string out = gif.signature;
    put_word(out, gif.screen_width);
    put_word(out, gif.screen_height);
    out += static_cast<char>(gif.screen_flags);
    out += static_cast<char>(gif.background);
    out += static_cast<char>(gif.aspect);
    out.append(gif.colour_table.begin(), gif.colour_table.end());
    for (const std::string& block : gif.blocks_before_image) out += block;
    if (gif.image_separator) out += '\x2C';
    put_word(out, gif.left);
    put_word(out, gif.top);
    put_word(out, gif.width);
    put_word(out, gif.height);
    out += static_cast<char>(gif.image_flags);
    out += static_cast<char>(gif.min_code_size);
    for (std::size_t at = 0; at < gif.data.size();
         at += static_cast<std::size_t>(gif.block_bytes)) {
        const std::size_t length =
            std::min(gif.data.size() - at, static_cast<std::size_t>(gif.block_bytes));
        out += static_cast<char>(length);
        out.append(gif.data.begin() + static_cast<std::ptrdiff_t>(at),
                   gif.data.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    if (gif.block_terminator) out += '\0';
    if (gif.trailer) out += '\x3B';
    return out;
}

}  // namespace updrift::testing
