// The block buffer behind every export, checked against a plain string across block edges.
#include <gtest/gtest.h>

#include <random>

#include "output_buffer.h"

namespace veldrith {
namespace {

std::string contents(const OutputBuffer& buffer, std::size_t begin, std::size_t end) {
    std::string bytes;
    buffer.for_each_piece(begin, end,
                          [&](const char* data, std::size_t size) { bytes.append(data, size); });
    return bytes;
}

// With `prepare_ahead`, blocks past the first few come from a second thread.
void check_against_model(bool prepare_ahead) {
    constexpr std::size_t block = OutputBuffer::BLOCK_SIZE;
    OutputBuffer buffer;
    if (prepare_ahead) {
        buffer.prepare_blocks_ahead();
    }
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
    EXPECT_EQ(buffer.size(), 0u);
    append(block - 3);
    buffer.append('x');
    model += 'x';
    append(2);  // ends exactly on the block edge
    EXPECT_EQ(buffer.size(), block);
    buffer.append('y');  // a single byte opens the next block
    model += 'y';
    append(block * 2 + 1);  // spans a whole block
    for (int i = 0; i < 500; ++i) {
        append(random() % 50000);
    }
    buffer.stop_preparing();
    append(block);  // after the document is complete, blocks are mapped here again
    ASSERT_EQ(buffer.size(), model.size());
    EXPECT_TRUE(contents(buffer, 0, buffer.size()) == model);
    EXPECT_TRUE(contents(buffer, block - 2, block + 2) == model.substr(block - 2, 4));
    EXPECT_TRUE(contents(buffer, block, 3 * block + 5) == model.substr(block, 2 * block + 5));
}

TEST(OutputBuffer, AppendsAcrossBlocksAndReadsBackAnyRange) {
    check_against_model(false);
}

TEST(OutputBuffer, BlocksReadiedOnAnotherThreadHoldTheSameBytes) {
    check_against_model(true);
}

TEST(OutputBuffer, BufferDroppedWhileBlocksAreReadiedStopsTheirThread) {
    OutputBuffer buffer;
    buffer.prepare_blocks_ahead();
    const std::string piece(OutputBuffer::BLOCK_SIZE, 'a');
    for (int i = 0; i < 8; ++i) {
        buffer.append(piece);
    }
    buffer = OutputBuffer();  // as a reading that stops laying out does
    EXPECT_EQ(buffer.size(), 0u);
    buffer.append(piece);
    EXPECT_EQ(buffer.size(), piece.size());
}

// A kept document gives back the room its last block does not use; a full one stays as it is.
TEST(OutputBuffer, ShrinkKeepsTheBytesAndGivesBackTheRest) {
    constexpr std::size_t block = OutputBuffer::BLOCK_SIZE;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, block - 1, block, block + 7}) {
        SCOPED_TRACE(size);
        OutputBuffer buffer;
        std::string model(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            model[i] = static_cast<char>('a' + i % 26);
        }
        buffer.append(model);
        buffer.shrink_to_fit();
        EXPECT_EQ(buffer.memory(), size <= block ? size : block + size % block);
        EXPECT_TRUE(contents(buffer, 0, buffer.size()) == model);
    }
}

// Two parts of a document written apart are joined without a copy: the second part's bytes
// begin at the next block edge, after zeros (the first part's block may hold older bytes).
TEST(OutputBuffer, BlocksAppendedBeginAtTheNextBlockAfterZeros) {
    constexpr std::size_t block = OutputBuffer::BLOCK_SIZE;
    for (const std::size_t first_size : {std::size_t{1}, block - 1, block, block + 7}) {
        SCOPED_TRACE(first_size);
        {
            OutputBuffer used;  // its blocks go back to the pool as they are, not zeroed
            used.append(std::string(3 * block, 'o'));
        }
        OutputBuffer first;
        first.append(std::string(first_size, 'a'));
        OutputBuffer second;
        const std::string rest = std::string(block, 'b') + "end";
        second.append(rest);
        const std::size_t begin = first.append_blocks(std::move(second));
        EXPECT_EQ(begin % block, 0u);
        EXPECT_GE(begin, first_size);
        EXPECT_EQ(second.size(), 0u);
        EXPECT_EQ(first.size(), begin + rest.size());
        EXPECT_TRUE(contents(first, 0, first_size) == std::string(first_size, 'a'));
        EXPECT_TRUE(contents(first, first_size, begin) == std::string(begin - first_size, '\0'));
        EXPECT_TRUE(contents(first, begin, first.size()) == rest);
        first.append("more");
        EXPECT_TRUE(contents(first, begin, first.size()) == rest + "more");
    }
}

}  // namespace
}  // namespace veldrith
