// The block buffer behind every export, checked against a plain string across block edges.
#include <gtest/gtest.h>

#include <random>

#include "output_buffer.h"

namespace veldrith {
namespace {

std::string contents(const OutputBuffer& buffer, std::size_t begin, std::size_t end) {
    std::string bytes;
    buffer.for_each_piece(begin, end, [&](const char* data, std::size_t size) {
        bytes.append(data, size);
    });
    return bytes;
}

TEST(OutputBuffer, AppendsAndTruncatesAcrossBlocks) {
    constexpr std::size_t block = OutputBuffer::BLOCK_SIZE;
    OutputBuffer buffer;
    std::string model;
    std::mt19937 random(7);
    const auto append = [&](std::size_t size) {
        std::string piece(size, '\0');
        for (char& c : piece) {
            c = static_cast<char>('a' + random() % 26);
        }
        buffer.append(piece);
        model += piece;
    };
    const auto truncate = [&](std::size_t size) {
        buffer.truncate(size);
        model.resize(size);
    };
    append(block - 3);
    buffer.append('x');
    model += 'x';
    append(5);            // crosses into the second block
    truncate(block);      // back to the exact block edge
    append(block * 2 + 1);  // spans a whole block
    truncate(block - 1);  // back into the first block
    append(10);
    for (int i = 0; i < 200; ++i) {
        if (random() % 4 == 0) {
            truncate(model.size() - random() % std::min<std::size_t>(model.size(), 5000));
        } else {
            append(random() % 20000);
        }
    }
    ASSERT_EQ(buffer.size(), model.size());
    EXPECT_TRUE(contents(buffer, 0, buffer.size()) == model);
    EXPECT_TRUE(contents(buffer, block - 2, block + 2) == model.substr(block - 2, 4));
}

}  // namespace
}  // namespace veldrith
