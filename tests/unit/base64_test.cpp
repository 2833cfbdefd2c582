// tests/unit/base64_test.cpp -- the core's sizes, encoding and decoding, run once per
// kernel. Inputs live in heap blocks of exactly their size and outputs end in guard bytes,
// so the sanitizers see over-reads and the checks see over-writes.
#include "codec/core/base64.h"
#include "codec/core/kernels.h"
#include "codec/core/wrapper.h"
#include "tests/reference_codec.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <memory>
#include <set>
#include <string>
#include <vector>

// Readable pages with inaccessible ones where a test asks, so a read past the text faults.
#ifdef _WIN32
static long PageSize(void)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return (long)info.dwPageSize;
}
static char *MapPages(long count)
{
    return (char *)VirtualAlloc(NULL, count * PageSize(), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}
static bool ForbidPage(char *page)
{
    DWORD old = 0;
    return VirtualProtect(page, PageSize(), PAGE_NOACCESS, &old) != 0;
}
static void UnmapPages(char *map, long) { VirtualFree(map, 0, MEM_RELEASE); }
#else
static long PageSize(void) { return sysconf(_SC_PAGESIZE); }
static char *MapPages(long count)
{
    void *map = mmap(NULL, count * PageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return map == MAP_FAILED ? NULL : (char *)map;
}
static bool ForbidPage(char *page) { return mprotect(page, PageSize(), PROT_NONE) == 0; }
static void UnmapPages(char *map, long count) { munmap(map, count * PageSize()); }
#endif

typedef std::vector<uint8_t> Bytes;

static const uint8_t GUARD = 0xA5;
static const uint32_t GUARD_BYTES = 16;

static void ExpectGuardIntact(const uint8_t *guard, const char *what)
{
    for (uint32_t i = 0; i < GUARD_BYTES; ++i)
        ASSERT_EQ(guard[i], GUARD) << what << ": overrun at output byte +" << i;
}

// Encodes from an exactly sized copy of `input` placed `offset` bytes into its block.
static std::string Encode(const Bytes &input, uint32_t offset = 0)
{
    std::unique_ptr<uint8_t[]> in(new uint8_t[offset + input.size()]);
    uint8_t *start = in.get() + offset;
    if (!input.empty()) memcpy(start, input.data(), input.size());
    uint32_t size = Base64EncodedSize((uint32_t)input.size());
    std::vector<uint8_t> out(offset + size + GUARD_BYTES, GUARD);
    char *text = (char *)out.data() + offset;
    if (!Base64Encode(start, (uint32_t)input.size(), text, size)) {
        ADD_FAILURE() << "encode failed for length " << input.size();
        return std::string();
    }
    ExpectGuardIntact(out.data() + offset + size, "encode");
    EXPECT_EQ(strlen(text) + 1, size) << "length " << input.size();
    return std::string(text);
}

// Decodes an exactly sized, NUL-terminated copy of `text` into `size` bytes at `offset`.
// The bytes are stored in *decoded on success.
static int Decode(const std::string &text, uint32_t size, Bytes *decoded, uint32_t offset = 0)
{
    std::unique_ptr<char[]> in(new char[offset + text.size() + 1]);
    memcpy(in.get() + offset, text.c_str(), text.size() + 1);
    Bytes out(offset + size + GUARD_BYTES, GUARD);
    int ok = Base64Decode(in.get() + offset, out.data() + offset, size);
    ExpectGuardIntact(out.data() + offset + size, "decode");
    if (ok && decoded) decoded->assign(out.begin() + offset, out.begin() + offset + size);
    return ok;
}

// The size the program would allocate for `text`: from its length and MeasureText.
static uint32_t SizeFor(const std::string &text)
{
    return Base64DecodedSize((uint32_t)text.size(), Base64MeasureText(text.c_str()));
}

// Decodes at the measured size; the result is also required to fill it exactly.
static int DecodeMeasured(const std::string &text, Bytes *decoded)
{
    return Decode(text, SizeFor(text), decoded);
}

static std::string Hex(const Bytes &bytes)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += DIGITS[b >> 4];
        hex += DIGITS[b & 15];
    }
    return hex;
}

static std::string LineBreak(const std::string &text, size_t every, const char *newline)
{
    std::string broken;
    for (size_t i = 0; i < text.size(); i += every) {
        broken += text.substr(i, every);
        broken += newline;
    }
    return broken;
}

// Lengths just around multiples of every block the kernels may work in.
static std::vector<uint32_t> BoundaryLengths()
{
    std::set<uint32_t> lengths;
    for (uint32_t block : {3u, 12u, 24u, 48u, 96u, 192u, 256u, 384u})
        for (uint32_t k = 1; k <= 3; ++k)
            for (int d = -4; d <= 4; ++d)
                if ((int)(block * k) + d >= 0) lengths.insert(block * k + d);
    return std::vector<uint32_t>(lengths.begin(), lengths.end());
}

class KernelTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        int id = GetParam();
        const Kernel *kernel = KernelById(id);
        ASSERT_NE(kernel, nullptr);
        if (!KernelSupported(id) || !kernel->encode || !kernel->decode)
            GTEST_SKIP() << "kernel " << kernel->name << " is not built or not supported here";
        ASSERT_TRUE(ForceKernel(id));
        ASSERT_EQ(ActiveKernel(), kernel);
    }
};

TEST_P(KernelTest, Rfc4648Vectors)
{
    static const struct {
        const char *plain, *encoded;
    } VECTORS[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto &v : VECTORS) {
        Bytes plain(v.plain, v.plain + strlen(v.plain));
        EXPECT_EQ(Encode(plain), v.encoded);
        Bytes decoded;
        EXPECT_EQ(Decode(v.encoded, (uint32_t)plain.size(), &decoded), 1) << v.encoded;
        EXPECT_EQ(decoded, plain) << v.encoded;
        EXPECT_EQ(SizeFor(v.encoded), plain.size()) << v.encoded;
    }
}

TEST_P(KernelTest, RoundTripsEveryLengthTo1000)
{
    for (uint32_t length = 0; length <= 1000; ++length) {
        Bytes plain = RandomBytes(length, length);
        std::string text = Encode(plain);
        ASSERT_EQ(text, ReferenceEncode(plain)) << "length " << length;
        ASSERT_EQ(Base64EncodedSize(length), text.size() + 1);
        Bytes decoded;
        ASSERT_EQ(DecodeMeasured(text, &decoded), 1) << "length " << length;
        ASSERT_EQ(decoded, plain) << "length " << length;
    }
}

TEST_P(KernelTest, EveryByteValueInEveryGroupPosition)
{
    for (uint32_t shift = 0; shift < 3; ++shift) {
        Bytes plain(shift, 0);
        for (int i = 0; i < 256; ++i) plain.push_back((uint8_t)i);
        for (int i = 255; i >= 0; --i) plain.push_back((uint8_t)i);
        std::string text = Encode(plain);
        ASSERT_EQ(text, ReferenceEncode(plain)) << "shift " << shift;
        Bytes decoded;
        ASSERT_EQ(DecodeMeasured(text, &decoded), 1);
        ASSERT_EQ(decoded, plain) << "shift " << shift;
    }
}

TEST_P(KernelTest, EveryAlignmentAndBlockBoundary)
{
    for (uint32_t length : BoundaryLengths()) {
        Bytes plain = RandomBytes(length, length + 7);
        std::string expected = ReferenceEncode(plain);
        for (uint32_t offset = 0; offset < 64; ++offset) {
            ASSERT_EQ(Encode(plain, offset), expected) << "length " << length << " offset " << offset;
            Bytes decoded;
            ASSERT_EQ(Decode(expected, length, &decoded, offset), 1)
                << "length " << length << " offset " << offset;
            ASSERT_EQ(decoded, plain) << "length " << length << " offset " << offset;
        }
    }
}

TEST_P(KernelTest, IgnoresWhitespaceAtEveryPosition)
{
    static const char *SPACES[] = {"\t", "\n", "\f", "\r", " ", "\r\n", " \t\n\f\r  \r\n"};
    for (uint32_t chars : {4u, 16u, 32u, 64u, 100u, 128u, 192u, 320u}) {
        Bytes plain = RandomBytes(chars / 4 * 3 - 1, chars);
        std::string text = ReferenceEncode(plain);
        for (const char *space : SPACES) {
            for (size_t at = 0; at <= text.size(); ++at) {
                std::string spaced = text.substr(0, at) + space + text.substr(at);
                Bytes decoded;
                ASSERT_EQ(SizeFor(spaced), plain.size()) << "at " << at;
                ASSERT_EQ(DecodeMeasured(spaced, &decoded), 1)
                    << "chars " << chars << " at " << at << " space " << (int)space[0];
                ASSERT_EQ(decoded, plain) << "chars " << chars << " at " << at;
            }
        }
    }
}

TEST_P(KernelTest, DecodesLineBrokenTexts)
{
    for (uint32_t length : {3000u, 6001u, 20000u}) {
        Bytes plain = RandomBytes(length, length);
        std::string text = ReferenceEncode(plain);
        for (std::string broken : {LineBreak(text, 76, "\r\n"), LineBreak(text, 64, "\n"),
                                   LineBreak(text, 1, " ")}) {
            Bytes decoded;
            ASSERT_EQ(SizeFor(broken), length);
            ASSERT_EQ(DecodeMeasured(broken, &decoded), 1) << "length " << length;
            ASSERT_EQ(decoded, plain) << "length " << length;
        }
    }
}

TEST_P(KernelTest, InvalidCharacterAtEveryPositionFails)
{
    // Every byte value that is neither data, whitespace, padding nor the NUL ('\v' is not
    // whitespace here), each beside random neighbours: the vector kernels look a byte up
    // by its nibbles, with bits of its neighbour alongside.
    std::string invalid;
    for (int byte = 1; byte < 256; ++byte)
        if (!strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-_= \t\n\f\r", byte))
            invalid.push_back((char)byte);
    const char *INVALID = invalid.c_str();
    for (uint32_t chars : {8u, 64u, 192u, 320u}) {
        Bytes plain = RandomBytes(chars / 4 * 3, chars);
        std::string text = ReferenceEncode(plain);
        ASSERT_EQ(Decode(text, (uint32_t)plain.size(), nullptr), 1);
        for (size_t at = 0; at < text.size(); ++at) {
            for (const char *c = INVALID; *c; ++c) {
                std::string bad = text;
                bad[at] = *c;
                ASSERT_EQ(Decode(bad, (uint32_t)plain.size(), nullptr), 0)
                    << "chars " << chars << " at " << at << " char " << (int)(uint8_t)*c;
            }
            // Padding is only allowed to end the text.
            if (at + 2 < text.size()) {
                std::string bad = text;
                bad[at] = '=';
                ASSERT_EQ(Decode(bad, (uint32_t)plain.size(), nullptr), 0) << "'=' at " << at;
                ASSERT_EQ(DecodeMeasured(bad, nullptr), 0) << "'=' at " << at;
            }
        }
    }
}

TEST_P(KernelTest, PaddingAndTrailingBitsRules)
{
    static const struct {
        const char *text;
        int ok;
        const char *hex;
    } CASES[] = {
        {"", 1, ""},
        {"ab==", 1, "69"},
        {"abc=", 1, "69b7"},
        {"ab", 1, "69"},
        {"abc", 1, "69b7"},
        {"abcdef==", 1, "69b71d79"},
        {"abcdefg=", 1, "69b71d79f8"},
        {"ab= =", 1, "69"},
        {" a\tb\n=\r=\f ", 1, "69"},
        {"abc= ", 1, "69b7"},
        {"ab=\r\n=", 1, "69"},
        // Leftover bits need not be zero.
        {"Zh==", 1, "66"},
        {"Zg", 1, "66"},
        {"Zm9=", 1, "666f"},
        {"Zm8", 1, "666f"},
        {"ab=", 0, ""},
        {"a===", 0, ""},
        {"====", 0, ""},
        {"=", 0, ""},
        {"==", 0, ""},
        {"ab==c", 0, ""},
        {"ab==cd==", 0, ""},
        {"abcd=", 0, ""},
        {"abcd==", 0, ""},
        {"abc==", 0, ""},
        {"ab===", 0, ""},
        {"a", 0, ""},
        {"abcde", 0, ""},
        {"abcde===", 0, ""},
        {"a=bc", 0, ""},
        {"ab=c", 0, ""},
        {"=abc", 0, ""},
        {" = ", 0, ""},
    };
    for (const auto &c : CASES) {
        Bytes decoded;
        EXPECT_EQ(DecodeMeasured(c.text, &decoded), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(Hex(decoded), c.hex) << '"' << c.text << '"';
        } else {
            for (uint32_t size = 0; size <= 4; ++size)
                EXPECT_EQ(Decode(c.text, size, nullptr), 0) << '"' << c.text << "\" size " << size;
        }
    }
}

TEST_P(KernelTest, AcceptsUrlSafeCharacters)
{
    Bytes decoded;
    ASSERT_EQ(DecodeMeasured("-_-_", &decoded), 1);
    EXPECT_EQ(Hex(decoded), "fbffbf");
    ASSERT_EQ(DecodeMeasured("ab-_cd+/", &decoded), 1);
    EXPECT_EQ(Hex(decoded), "69bfbf71dfbf");
    // Long enough for every kernel's blocks: each '+' and '/' swapped for its url twin.
    Bytes plain(600);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = (uint8_t)(0xF8 | (i % 8));
    std::string text = ReferenceEncode(plain);
    ASSERT_NE(text.find_first_of("+/"), std::string::npos);
    for (char &ch : text) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
    ASSERT_EQ(DecodeMeasured(text, &decoded), 1);
    EXPECT_EQ(decoded, plain);
}

TEST_P(KernelTest, WrongOutputSizeFailsWithoutOverrun)
{
    for (uint32_t length : {1u, 2u, 3u, 47u, 48u, 100u, 300u}) {
        Bytes plain = RandomBytes(length, length);
        std::string text = ReferenceEncode(plain);
        for (uint32_t size = 0; size <= length + 4; ++size)
            EXPECT_EQ(Decode(text, size, nullptr), size == length) << "length " << length
                                                                   << " size " << size;

        uint32_t needed = Base64EncodedSize(length);
        Bytes out(needed + GUARD_BYTES, GUARD);
        EXPECT_EQ(Base64Encode(plain.data(), length, (char *)out.data(), needed - 1), 0);
        EXPECT_EQ(out, Bytes(needed + GUARD_BYTES, GUARD)) << "written although too small";
        EXPECT_EQ(Base64Encode(plain.data(), length, (char *)out.data(), needed + 9), 1);
        EXPECT_EQ(std::string((char *)out.data()), text);
        ExpectGuardIntact(out.data() + needed, "encode into a larger buffer");
    }
}

TEST_P(KernelTest, NullArgumentsFail)
{
    uint8_t byte = 0;
    char text[8] = "Zg==";
    EXPECT_EQ(Base64Encode(nullptr, 0, text, sizeof text), 0);
    EXPECT_EQ(Base64Encode(&byte, 1, nullptr, 5), 0);
    EXPECT_EQ(Base64Decode(nullptr, &byte, 0), 0);
    EXPECT_EQ(Base64Decode(text, nullptr, 0), 0);
    EXPECT_EQ(Base64MeasureText(nullptr), 0u);

    Base64Decoder decoder;
    Base64DecodeBegin(&decoder, &byte, 1);
    EXPECT_EQ(Base64DecodeFeed(&decoder, nullptr, 4), 0);
    EXPECT_EQ(Base64DecodeFeed(&decoder, text, 4), 0) << "a failed decoder must stay failed";
    EXPECT_EQ(Base64DecodeFinish(&decoder), 0);
}

TEST_P(KernelTest, SizesAtTheirLimits)
{
    EXPECT_EQ(Base64EncodedSize(0), 1u);
    EXPECT_EQ(Base64EncodedSize(3221225466u), 4294967289u);
    EXPECT_EQ(Base64EncodedSize(3221225467u), 4294967293u);
    EXPECT_EQ(Base64EncodedSize(3221225469u), 4294967293u);
    EXPECT_EQ(Base64EncodedSize(3221225470u), 0u);
    EXPECT_EQ(Base64EncodedSize(0xFFFFFFFFu), 0u);
    EXPECT_EQ(Base64DecodedSize(0xFFFFFFFFu, 0), 3221225471u);
    EXPECT_EQ(Base64DecodedSize(0xFFFFFFFFu, 3), 3221225469u);
    EXPECT_EQ(Base64DecodedSize(0x80000000u, 0), 1610612736u);
    EXPECT_EQ(Base64DecodedSize(0xFFFFFFFFu, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(Base64DecodedSize(5, 6), 0u);

    // An encoding whose size cannot be expressed must fail before reading the input:
    // the one byte here would be overread at once.
    std::unique_ptr<uint8_t[]> one(new uint8_t[1]());
    std::unique_ptr<char[]> out(new char[8]());
    EXPECT_EQ(Base64Encode(one.get(), 3221225470u, out.get(), 0xFFFFFFFFu), 0);
    EXPECT_EQ(out[0], 0);
}

TEST_P(KernelTest, MeasuresWhitespaceAndPadding)
{
    static const struct {
        const char *text;
        uint32_t measured;
    } CASES[] = {
        {"", 0},       {"Zm9v", 0},   {"Zg==", 2},       {"Zm8=", 1},
        {" \t\n\f\r", 5}, {"Zm9v\r\n", 2}, {"Z g = =\r\n", 7}, {"\v\x01!", 0},
    };
    for (const auto &c : CASES) EXPECT_EQ(Base64MeasureText(c.text), c.measured) << c.text;

    // Long enough to pass whole words: one character of interest at each position, read
    // from each start within a word.
    std::string base(70, 'A');
    for (size_t start = 0; start < 8; ++start)
        for (size_t at = start; at < base.size(); ++at)
            for (char c : {' ', '\n', '=', '\t'}) {
                std::string text = base;
                text[at] = c;
                ASSERT_EQ(Base64MeasureText(text.c_str() + start), 1u)
                    << "start " << start << " at " << at;
            }

    // Texts of nothing but counted characters, long enough that a vector kernel's byte
    // counters must be summed many times over, and the length from the same pass.
    for (uint32_t length : {1000u, 16383u, 70001u}) {
        std::vector<char> text(length + 1);
        for (uint32_t i = 0; i < length; ++i) text[i] = " \t\n\f\r="[i % 6];
        text[length] = '\0';
        uint32_t measuredLength = 0, measured = 0;
        EXPECT_EQ(Base64MeasureText(text.data()), length);
        ASSERT_EQ(Base64MeasureTextAndLength(text.data(), &measuredLength, &measured), 1);
        EXPECT_EQ(measuredLength, length);
        EXPECT_EQ(measured, length);
    }
    uint32_t length = 7, measured = 7;
    EXPECT_EQ(Base64MeasureTextAndLength(NULL, &length, &measured), 0);
    EXPECT_EQ(Base64MeasureTextAndLength("Zg==", NULL, &measured), 0);
    EXPECT_EQ(Base64MeasureTextAndLength("Zg==", &length, NULL), 0);
    ASSERT_EQ(Base64MeasureTextAndLength("Z g=\r\n", &length, &measured), 1);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(measured, 4u);
}

// A Base64 file holding a zero byte is sized from its full length, but its text as a
// string stops at the zero: it must not decode into a zero-padded output.
TEST_P(KernelTest, RejectsZeroByteInFile)
{
    static const char FILE_BYTES[] = "QUJD\0REVG";
    uint32_t fileSize = sizeof FILE_BYTES - 1;
    uint32_t size = Base64DecodedSize(fileSize, Base64MeasureText(FILE_BYTES));
    ASSERT_EQ(size, 6u);
    std::unique_ptr<char[]> text(new char[fileSize + 1]);
    memcpy(text.get(), FILE_BYTES, fileSize + 1);
    Bytes out(size + GUARD_BYTES, GUARD);
    EXPECT_EQ(Base64Decode(text.get(), out.data(), size), 0);
    ExpectGuardIntact(out.data() + size, "decode");

    Base64Decoder decoder;
    Base64DecodeBegin(&decoder, out.data(), size);
    EXPECT_EQ(Base64DecodeFeed(&decoder, text.get(), fileSize), 0) << "a fed NUL is invalid";
    EXPECT_EQ(Base64DecodeFinish(&decoder), 0);
}

TEST_P(KernelTest, FeedingPiecesEqualsWholeText)
{
    std::vector<std::string> texts = {"Zm9vYmFy", "Zm9vYg==", "Zm9vYmE=", " Zm9v\r\nYmE = ",
                                      "ab=c", "abcde", "Zm9vYmFy====", ""};
    std::string longText = LineBreak(ReferenceEncode(RandomBytes(301, 3)), 76, "\r\n");
    texts.push_back(longText);
    texts.push_back(longText + "=");
    for (const std::string &text : texts) {
        uint32_t size = SizeFor(text);
        Bytes whole;
        int wholeOk = Decode(text, size, &whole);
        for (size_t a = 0; a <= text.size(); ++a) {
            // Short texts are cut twice at every pair of points, long ones once.
            size_t bEnd = text.size() < 40 ? text.size() : a;
            for (size_t b = a; b <= bEnd; ++b) {
                Bytes out(size + GUARD_BYTES, GUARD);
                Base64Decoder decoder;
                Base64DecodeBegin(&decoder, out.data(), size);
                int ok = Base64DecodeFeed(&decoder, text.data(), (uint32_t)a);
                ok &= Base64DecodeFeed(&decoder, text.data() + a, (uint32_t)(b - a));
                ok &= Base64DecodeFeed(&decoder, text.data() + b, (uint32_t)(text.size() - b));
                ok &= Base64DecodeFinish(&decoder);
                ExpectGuardIntact(out.data() + size, "pieces");
                ASSERT_EQ(ok, wholeOk) << '"' << text << "\" cut at " << a << ", " << b;
                if (ok) { ASSERT_EQ(Bytes(out.begin(), out.begin() + size), whole) << a << ", " << b; }
            }
        }
    }
}

// Decodes `text` with the piecewise whole-text decoder a job uses, cut at `a` and `b`.
static int DecodeTextInPieces(const std::string &text, uint32_t size, size_t a, size_t b, Bytes *decoded)
{
    std::unique_ptr<char[]> in(new char[text.size() + 1]);
    memcpy(in.get(), text.c_str(), text.size() + 1);
    Bytes out(size + GUARD_BYTES, GUARD);
    Base64TextDecoder decoder;
    Base64TextDecodeBegin(&decoder, in.get(), out.data(), size);
    int ok = Base64TextDecodeFeed(&decoder, 0, (uint32_t)a);
    ok &= Base64TextDecodeFeed(&decoder, (uint32_t)a, (uint32_t)(b - a));
    ok &= Base64TextDecodeFeed(&decoder, (uint32_t)b, (uint32_t)(text.size() - b));
    ok &= Base64TextDecodeFinish(&decoder, (uint32_t)text.size());
    ExpectGuardIntact(out.data() + size, "text decoder");
    if (ok && decoded) decoded->assign(out.begin(), out.begin() + size);
    return ok;
}

static std::string Armour(const std::string &body, const char *label = "CERTIFICATE",
                          const char *newline = "\n")
{
    return std::string("-----BEGIN ") + label + "-----" + newline + body + "-----END " + label +
           "-----" + newline;
}

// What may wrap a Base64 body, and what must not: decoded whole at the measured size (so
// the measure counts every wrapper character) and in pieces cut at every pair of points.
TEST_P(KernelTest, DecodesWrappedTextsAndRefusesBrokenWrappers)
{
    static const struct {
        const char *text;
        int ok;
        const char *hex;
    } CASES[] = {
        {"-----BEGIN CERTIFICATE-----\r\nZm9vYmFy\r\n-----END CERTIFICATE-----\r\n", 1, "666f6f626172"},
        {"-----BEGIN X-----\nZm9v\nYg==\n-----END X-----", 1, "666f6f62"},
        {"-----BEGIN X-----\rZm9v\r-----END X-----\r", 1, "666f6f"},
        {" \r\n\t-----BEGIN RSA PRIVATE KEY----- \n Zm9v \n\t-----END RSA PRIVATE KEY----- \n\n", 1, "666f6f"},
        {"-----BEGIN -----\nZm9v\n-----END -----\n", 1, "666f6f"},
        {"-----BEGIN A=B (c)-----\nZm9v\n-----END A=B (c)-----", 1, "666f6f"},
        {"-----BEGIN X-----\n-----END X-----\n", 1, ""},
        // Base64url in the body: hyphens that begin no armour line are data.
        {"-----BEGIN X-----\n--_-\nab-----cd-_A\n-----END X-----\n", 1, "fbeffe69bfbefbef9c77efc0"},
        {"\xEF\xBB\xBF-----BEGIN X-----\nZm9v\n-----END X-----\n", 1, "666f6f"},
        // Explanatory text before the BEGIN line and after the END line, whatever it holds
        // (Base64 included), as openssl writes it: hyphens that begin no line, and four.
        {"note\n-----BEGIN X-----\nZm9v\n-----END X-----\n", 1, "666f6f"},
        {"-----BEGIN X-----\nZm9v\n-----END X-----\nZm9v\n", 1, "666f6f"},
        {"-----BEGIN X-----\nZm9v\n-----END X-----\t\n\x01 note: ok\n", 1, "666f6f"},
        {"Bag Attributes\r\n    localKeyID: 01 00 \r\nsubject=CN = a-b\r\n\r\n-----BEGIN X-----\r\n"
         "Zm9vYmFy\r\n-----END X-----\r\n----\r\nsee -----END X-----\r\n", 1, "666f6f626172"},
        {"\xEF\xBB\xBFZm9vYmFy\n \t-----BEGIN X-----\nYmFy\n-----END X-----", 1, "626172"},
        {"\xEF\xBB\xBFZm9vYg==\r\n", 1, "666f6f62"},
        {"\xEF\xBB\xBF", 1, ""},
        {"data:image/png;base64,Zm9v", 1, "666f6f"},
        {"DATA:;BASE64,Zm9vYg==", 1, "666f6f62"},
        {" data:text/plain;charset=US-ASCII;Base64,Zm9v\nYmFy\n", 1, "666f6f626172"},
        {"\xEF\xBB\xBF data:;base64,", 1, ""},
        {"data:;base64,-_-_", 1, "fbffbf"},
        // Refused: labels that differ, one armour line without the other, a second block
        // (a chain, or EC PARAMETERS and its key), RFC 1421 headers, armour lines inside,
        // or anywhere but as the BEGIN and END lines, text after the END marker on its line.
        {"-----BEGIN CERTIFICATE-----\nZm9v\n-----END PRIVATE KEY-----\n", 0, ""},
        {"-----BEGIN X-----\nZm9v\n-----END x-----\n", 0, ""},
        {"-----BEGIN X-----\nZm9v\n", 0, ""},
        {"-----BEGIN X-----\n", 0, ""},
        {"Zm9vYmFy\n-----END CERTIFICATE-----\n", 0, ""},
        {"-----END X-----\nZm9v\n-----BEGIN X-----\n", 0, ""},
        {"note\n-----BEGIN CERTIFICATE-----\nZm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFy\n", 0, ""},
        {"Zm9vYmFy\n-----BEGIN X-----\nZm9v\n", 0, ""},
        {"-----BEGIN X-----\nZm9v\n-----END X-----\n-----BEGIN X-----\nYmFy\n-----END X-----\n", 0, ""},
        {"-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n"
         "-----BEGIN EC PRIVATE KEY-----\nZm9v\n-----END EC PRIVATE KEY-----\n", 0, ""},
        {"a\n-----BEGIN X-----\nZm9v\n-----END X-----\nb\n-----BEGIN X-----\nYmFy\n-----END X-----\nc\n", 0, ""},
        {"-----BEGIN X-----\nZm9v\n-----END X-----\n-----\n", 0, ""},
        {"note\n----- cut here -----\n-----BEGIN X-----\nZm9v\n-----END X-----\n", 0, ""},
        {"note -----BEGIN X-----\nZm9v\n-----END X-----\n", 0, ""},
        {"-----BEGIN X-----\nZm9v\n-----END X----- note\n", 0, ""},
        {"-----BEGIN X-----\nZm9v\n-----END X----------BEGIN X-----\nYmFy\n-----END X-----\n", 0, ""},
        {"-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\nZm9v\n"
         "-----END RSA PRIVATE KEY-----\n", 0, ""},
        {"-----BEGIN X-----\nZm9v\n-----\nYmFy\n-----END X-----\n", 0, ""},
        {"-----BEGIN X-----\nZm9v\n \t-----YmFy\n-----END X-----\n", 0, ""},
        // Bare base64url with a line that begins with five hyphens: it looks like armour.
        {"Zm9v\n-----ab\nYmFy\n", 0, ""},
        {"-----BEGIN X-----Zm9v\n-----END X-----\n", 0, ""},
        {"-----BEGIN  X-----\nZm9v\n-----END  X-----\n", 0, ""},
        {"-----BEGIN X -----\nZm9v\n-----END X -----\n", 0, ""},
        {"-----BEGIN A  B-----\nZm9v\n-----END A  B-----\n", 0, ""},
        {"-----BEGIN X------\nZm9v\n-----END X------\n", 0, ""},
        {"-----BEGIN X-Y-----\nZm9v\n-----END X-Y-----\n", 0, ""},
        {"-----BEGINX-----\nZm9v\n-----ENDX-----\n", 0, ""},
        {"-----\nZm9v\n", 0, ""},
        // Refused: a data: URL that is not Base64, percent escapes, a BOM not at the start,
        // a data: URL with armour after it.
        {"data:text/plain,Zm9v", 0, ""},
        {"data:base64,Zm9v", 0, ""},
        {"data:;base64Zm9v", 0, ""},
        {"data:;base64,Zm9v%3D", 0, ""},
        {"data:;base64,Zm8%3D", 0, ""},
        {"data:;base64,Zm9v\n-----BEGIN X-----\nYmFy\n-----END X-----\n", 0, ""},
        {"Zm9v\xEF\xBB\xBFYmFy", 0, ""},
        {"\xEF\xBB\xBF\xEF\xBB\xBFZm9v", 0, ""},
    };
    for (const auto &c : CASES) {
        std::string text = c.text;
        Bytes decoded;
        ASSERT_EQ(DecodeMeasured(text, &decoded), c.ok) << '"' << text << '"';
        if (c.ok) {
            EXPECT_EQ(Hex(decoded), c.hex) << '"' << text << '"';
        } else {
            for (uint32_t size = 0; size <= 8; ++size)
                EXPECT_EQ(Decode(text, size, nullptr), 0) << '"' << text << "\" size " << size;
        }
        uint32_t length = 0, measured = 0;
        ASSERT_EQ(Base64MeasureTextAndLength(text.c_str(), &length, &measured), 1);
        EXPECT_EQ(length, text.size());
        EXPECT_EQ(measured, Base64MeasureText(text.c_str())) << '"' << text << '"';
        uint32_t size = c.ok ? (uint32_t)decoded.size() : SizeFor(text);
        for (size_t a = 0; a <= text.size(); ++a)
            for (size_t b = a; b <= text.size(); ++b) {
                Bytes pieces;
                ASSERT_EQ(DecodeTextInPieces(text, size, a, b, &pieces), c.ok)
                    << '"' << text << "\" cut at " << a << ", " << b;
                if (c.ok) { ASSERT_EQ(pieces, decoded) << a << ", " << b; }
            }
    }
}

// A long armoured body in lines, with one '-' at every position (base64url 62, as '+'),
// and with five hyphens starting each line in turn, which the armour must refuse; and
// armour lines where the walks over a longer text change slices.
TEST_P(KernelTest, FindsArmourLinesAtEveryPosition)
{
    Bytes plain = RandomBytes(1600, 11);
    std::string body = LineBreak(ReferenceEncode(plain), 64, "\n");
    std::string text = Armour(body);
    size_t bodyStart = text.find('\n') + 1;
    Bytes decoded;
    ASSERT_EQ(DecodeMeasured(text, &decoded), 1);
    ASSERT_EQ(decoded, plain);
    for (size_t at = bodyStart; at < bodyStart + body.size(); ++at) {
        if (text[at] == '\n' || text[at] == '=') continue;
        std::string plus = text, hyphen = text;
        plus[at] = '+';
        hyphen[at] = '-';
        Bytes expected, got;
        ASSERT_EQ(DecodeMeasured(plus, &expected), 1) << "at " << at;
        ASSERT_EQ(DecodeMeasured(hyphen, &got), 1) << "at " << at;
        ASSERT_EQ(got, expected) << "at " << at;
        if (text[at - 1] == '\n') {
            std::string armourLine = text.substr(0, at) + "-----" + text.substr(at + 5);
            ASSERT_EQ(DecodeMeasured(armourLine, nullptr), 0) << "line at " << at;
            ASSERT_EQ(DecodeTextInPieces(armourLine, (uint32_t)plain.size(), at, at + 3, nullptr), 0)
                << "line at " << at;
            std::string fourHyphens = text.substr(0, at) + "----" + text.substr(at + 4);
            ASSERT_EQ(DecodeMeasured(fourHyphens, nullptr), 1) << "line at " << at;
        }
    }

    // Armour lines on either side of where the walks over a long text start a new slice
    // (16 KiB on from the text's start or the last armour line): 16 KiB of explanatory
    // text, then the BEGIN line; a body whose END line blanks push along; explanatory text
    // and an armour line after it, which must be refused.
    Bytes longPlain = RandomBytes(12093, 12);
    std::string longBody = LineBreak(ReferenceEncode(longPlain), 64, "\n");
    for (int d = -6; d <= 6; ++d) {
        std::string note;
        while (note.size() < 16384u + d) note += "explanatory text\n";
        note.resize(16384 + d - 1);
        note += '\n';
        std::string armoured = "-----BEGIN X-----\n" + longBody + std::string(6 + d, ' ') + "-----END X-----\n";
        ASSERT_EQ(DecodeMeasured(note + armoured + note, &decoded), 1) << "shift " << d;
        ASSERT_EQ(decoded, longPlain) << "shift " << d;
        ASSERT_EQ(DecodeTextInPieces(note + armoured, (uint32_t)longPlain.size(), note.size() - 1,
                                     note.size() + 20, &decoded), 1) << "shift " << d;
        ASSERT_EQ(decoded, longPlain) << "shift " << d;
        ASSERT_EQ(DecodeMeasured(armoured + note + "-----\n", nullptr), 0) << "shift " << d;
    }
}

TEST_P(KernelTest, EncodingInPiecesEqualsWhole)
{
    Bytes plain = RandomBytes(1000, 9);
    std::string whole = ReferenceEncode(plain);
    for (uint32_t cut = 0; cut <= plain.size(); cut += 3) {
        std::string text(whole.size(), '\0');
        Base64EncodePiece(plain.data(), cut, &text[0]);
        Base64EncodePiece(plain.data() + cut, (uint32_t)plain.size() - cut, &text[cut / 3 * 4]);
        ASSERT_EQ(text, whole) << "cut at " << cut;
    }
}

// The kernel contract itself: never past the room, whole groups only, and the state it
// leaves (consumed, stored) agrees with what it decoded.
TEST_P(KernelTest, KernelsStayWithinRoomAndGroups)
{
    const Kernel *kernel = KernelById(GetParam());
    Bytes plain = RandomBytes(300, 5);
    std::string text = ReferenceEncode(plain);
    std::unique_ptr<char[]> in(new char[text.size() + 1]);
    memcpy(in.get(), text.c_str(), text.size() + 1);
    for (uint32_t room = 0; room <= plain.size() + 3; ++room) {
        Bytes out(room + GUARD_BYTES, GUARD);
        uint32_t consumed = 12345;
        uint32_t stored = kernel->decode(in.get(), (uint32_t)text.size(), out.data(), room,
                                         &consumed);
        ExpectGuardIntact(out.data() + room, "kernel decode");
        ASSERT_LE(stored, room);
        ASSERT_EQ(stored % 3, 0u);
        ASSERT_EQ(consumed, stored / 3 * 4) << "room " << room;
        ASSERT_EQ(Bytes(out.begin(), out.begin() + stored), Bytes(plain.begin(), plain.begin() + stored));
        // The NUL-terminated form counts its rounds by the room as well.
        if (kernel->decodeText) {
            Bytes textOut(room + GUARD_BYTES, GUARD);
            consumed = 12345;
            stored = kernel->decodeText(in.get(), textOut.data(), room, &consumed);
            ExpectGuardIntact(textOut.data() + room, "kernel text decode");
            ASSERT_LE(stored, room);
            ASSERT_EQ(consumed, stored / 3 * 4) << "room " << room << " (text)";
            ASSERT_EQ(Bytes(textOut.begin(), textOut.begin() + stored), Bytes(plain.begin(), plain.begin() + stored));
        }
    }

    // Url-safe characters are the kernel's to decode too; it may leave only a short tail.
    std::string urlSafe = ReferenceEncode(Bytes(600, 0xFB));
    for (char &ch : urlSafe) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
    std::unique_ptr<char[]> url(new char[urlSafe.size()]);
    memcpy(url.get(), urlSafe.data(), urlSafe.size());
    Bytes wide(600);
    uint32_t consumed = 0;
    uint32_t stored = kernel->decode(url.get(), (uint32_t)urlSafe.size(), wide.data(), 600, &consumed);
    ASSERT_GE(consumed + 256, urlSafe.size()) << "the kernel stopped at a url-safe character";
    ASSERT_EQ(Bytes(wide.begin(), wide.begin() + stored), Bytes(stored, 0xFB));

    // Every output offset modulo 32 (a kernel may start its vectors at an aligned store).
    for (uint32_t blocks = 0; blocks <= 100; ++blocks) {
        std::unique_ptr<uint8_t[]> src(new uint8_t[blocks * 3]);
        memcpy(src.get(), plain.data(), blocks * 3);
        for (uint32_t offset = 0; offset < 32; ++offset) {
            Bytes out(offset + blocks * 4 + GUARD_BYTES, GUARD);
            uint32_t done = kernel->encode(src.get(), blocks, (char *)out.data() + offset);
            ASSERT_LE(done, blocks);
            std::string where = "blocks " + std::to_string(blocks) + " offset " + std::to_string(offset);
            for (uint32_t i = 0; i < offset; ++i) ASSERT_EQ(out[i], GUARD) << where;
            for (uint32_t i = offset + done * 4; i < out.size(); ++i) ASSERT_EQ(out[i], GUARD) << where;
            ASSERT_EQ(std::string((char *)out.data() + offset, done * 4), text.substr(0, done * 4)) << where;
        }
    }
}

// Outputs of 16 MiB and more take a streaming path that first aligns the output; check it
// against the scalar kernel at several output alignments, with the tail groups after it.
TEST_P(KernelTest, EncodesHugeInputsAtSeveralOutputAlignments)
{
    const Kernel *kernel = KernelById(GetParam());
    const uint32_t blocks = (16u << 20) / 4 + 37;
    Bytes input = RandomBytes(blocks * 3, 11);
    std::vector<char> want(blocks * 4);
    ASSERT_EQ(EncodeBlocksScalar(input.data(), blocks, want.data()), blocks);
    std::vector<char> out(blocks * 4 + 64 + GUARD_BYTES);
    for (uint32_t offset : {0u, 1u, 4u, 20u, 60u}) {
        memset(out.data(), (char)GUARD, out.size());
        uint32_t done = kernel->encode(input.data(), blocks, out.data() + offset);
        ASSERT_LE(done, blocks);
        EXPECT_GE(done + 32, blocks) << "the kernel left the bulk to the scalar code";
        ASSERT_EQ(memcmp(out.data() + offset, want.data(), done * 4), 0) << "offset " << offset;
        ExpectGuardIntact((const uint8_t *)out.data() + offset + done * 4, "huge encode");
    }
}

// Text bytes for the scans: mostly data, with the characters MeasureText counts and some
// that it must not (VT, '-', '>', 0x8D and 0xA0 share a nibble or a bit pattern with them).
static std::vector<char> ScanText(size_t length, uint32_t seed)
{
    static const char MIX[] = " \t\n\f\r=\v->\x8d\xa0";
    Bytes noise = RandomBytes(length, seed);
    std::vector<char> text(length);
    for (size_t i = 0; i < length; ++i)
        text[i] = noise[i] < 48 ? MIX[noise[i] % (sizeof MIX - 1)] : 'A' + noise[i] % 26;
    return text;
}

static uint32_t CountFillers(const char *text, uint32_t length)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < length; ++i) count += strchr(" \t\n\f\r=", text[i]) != nullptr;
    return count;
}

// Where the hyphen scan stops in the first `want` characters: at the first of two hyphens.
static uint32_t HyphenPairAt(const char *text, uint32_t want)
{
    for (uint32_t i = 0; i < want; ++i)
        if (text[i] == '-' && text[i + 1] == '-') return i;
    return want;
}

// The NUL scans: every start alignment against every NUL position and a range of limits,
// with the text's neighbours non-zero so a scan that strays outside the text is caught;
// the measuring scans also count right up to where they stop, and the hyphen scans stop at
// the first of two hyphens as well.
TEST_P(KernelTest, SpanFindsNulAtEveryPositionAndAlignment)
{
    const Kernel *kernel = KernelById(GetParam());
    std::vector<char> buffer = ScanText(128 + 400 + 256, 17);
    for (uint32_t start = 0; start < 128; ++start) {
        char *text = buffer.data() + start;
        for (uint32_t nul = 0; nul < 400; nul += nul < 140 ? 1 : 7) {
            char was = text[nul];
            text[nul] = '\0';
            for (uint32_t limit : {0u, 1u, 15u, 16u, 31u, 63u, 64u, 65u, 127u, 128u, 129u, 300u, 0xFFFFFFFFu}) {
                uint32_t want = nul < limit ? nul : limit, measured = 12345;
                ASSERT_EQ(kernel->span(text, limit), want)
                    << "start " << start << " NUL at " << nul << " limit " << limit;
                uint32_t pair = HyphenPairAt(text, want);
                ASSERT_EQ(kernel->hyphenSpan(text, limit), pair)
                    << "start " << start << " NUL at " << nul << " limit " << limit;
                ASSERT_EQ(kernel->hyphenMeasure(text, limit, &measured), pair)
                    << "start " << start << " NUL at " << nul << " limit " << limit;
                ASSERT_EQ(measured, CountFillers(text, pair))
                    << "start " << start << " NUL at " << nul << " limit " << limit;
                ASSERT_EQ(kernel->measure(text, limit, &measured), want)
                    << "start " << start << " NUL at " << nul << " limit " << limit;
                ASSERT_EQ(measured, CountFillers(text, want))
                    << "start " << start << " NUL at " << nul << " limit " << limit;
            }
            text[nul] = was;
        }
    }
}

// The scan reads whole aligned blocks; with the text against an inaccessible page on
// either side, a block that crossed a page would fault.
TEST_P(KernelTest, SpanStaysWithinThePagesOfTheText)
{
    const Kernel *kernel = KernelById(GetParam());
    long page = PageSize();
    char *map = MapPages(3);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(ForbidPage(map));
    ASSERT_TRUE(ForbidPage(map + 2 * page));
    char *first = map + page, *last = map + 2 * page - 1;
    std::vector<char> fill = ScanText(page, 19);
    memcpy(first, fill.data(), page);
    for (uint32_t length = 0; length < 300; ++length) {
        uint32_t measured = 0;
        char was = *last;
        *last = '\0';
        EXPECT_EQ(kernel->span(last - length, 0xFFFFFFFFu), length);
        EXPECT_EQ(kernel->hyphenSpan(last - length, 0xFFFFFFFFu), HyphenPairAt(last - length, length));
        EXPECT_EQ(kernel->hyphenMeasure(last - length, 0xFFFFFFFFu, &measured), HyphenPairAt(last - length, length));
        EXPECT_EQ(kernel->measure(last - length, 0xFFFFFFFFu, &measured), length);
        EXPECT_EQ(measured, CountFillers(last - length, length)) << "length " << length;
        *last = was;
        was = first[length];
        first[length] = '\0';
        EXPECT_EQ(kernel->span(first, 0xFFFFFFFFu), length);
        EXPECT_EQ(kernel->hyphenSpan(first, 0xFFFFFFFFu), HyphenPairAt(first, length));
        EXPECT_EQ(kernel->hyphenMeasure(first, 0xFFFFFFFFu, &measured), HyphenPairAt(first, length));
        EXPECT_EQ(kernel->measure(first, 0xFFFFFFFFu, &measured), length);
        EXPECT_EQ(measured, CountFillers(first, length)) << "length " << length;
        first[length] = was;
    }
    UnmapPages(map, 3);
}

// Whole-text decoding reads ahead of the NUL within the text's pages; with the text's
// NUL at every distance from the end of its last page, and an inaccessible page after it,
// a read into the next page would fault. Texts of one to three pages, plain, in lines of
// both shapes (which end their lines at every distance from the page end too), and ending
// in a character that stops the kernel.
TEST_P(KernelTest, DecodesTextsEndingAtEveryDistanceFromAPageEnd)
{
    long page = PageSize();
    char *map = MapPages(4);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(ForbidPage(map + 3 * page));
    char *end = map + 3 * page;
    Bytes plain = RandomBytes(4000, 21);
    for (uint32_t size : {0u, 1u, 47u, 48u, 100u, 1500u, 2850u, 3000u}) {
        Bytes part(plain.begin(), plain.begin() + size);
        std::string text = ReferenceEncode(part);
        struct Variant { std::string text; int decodes; };
        const Variant variants[] = {
            {text, 1},
            {LineBreak(text, 76, "\r\n"), 1},
            {LineBreak(text, 64, "\n"), 1},
            {text + "*", 0},
            {Armour(LineBreak(text, 64, "\n")), 1},
            // Explanatory text up to the page end, and an armour line there.
            {"note\r\n" + Armour(LineBreak(text, 76, "\r\n"), "X", "\r\n") + "*", 1},
            {Armour(LineBreak(text, 76, "\r\n"), "X", "\r\n") + "-----", 0},
        };
        for (const Variant &v : variants) {
            for (uint32_t gap = 0; gap < 130; ++gap) {
                char *text0 = end - gap - 1 - v.text.size();
                memcpy(text0, v.text.c_str(), v.text.size() + 1);
                memset(text0 + v.text.size() + 1, 'B', gap);   // not the NUL: text-like bytes after it
                Bytes out(size + GUARD_BYTES, GUARD);
                ASSERT_EQ(Base64Decode(text0, out.data(), size), v.decodes)
                    << "size " << size << " gap " << gap << " text " << v.text.substr(0, 40);
                if (v.decodes) { ASSERT_EQ(Bytes(out.begin(), out.begin() + size), part); }
                ExpectGuardIntact(out.data() + size, "decode at a page end");
            }
        }
    }
    UnmapPages(map, 4);
}

// Texts of megabytes have their NUL looked for further ahead at a time; with the text's
// NUL at several distances from an inaccessible page, reads stay within its pages, and a
// stray byte near its end still fails the decode.
TEST_P(KernelTest, DecodesLongLineBrokenTextsUpToAnInaccessiblePage)
{
    long page = PageSize();
    Bytes plain = RandomBytes(4800000, 41);
    std::string encoded = ReferenceEncode(plain);
    for (const std::string &text : {LineBreak(encoded, 76, "\r\n"), LineBreak(encoded, 64, "\n")}) {
        long pages = (long)(text.size() / page) + 3;
        char *map = MapPages(pages);
        ASSERT_NE(map, nullptr);
        ASSERT_TRUE(ForbidPage(map + (pages - 1) * page));
        char *end = map + (pages - 1) * page;
        for (uint32_t gap : {0u, 1u, 63u, 64u, 65u, 4095u}) {
            char *text0 = end - gap - 1 - text.size();
            memcpy(text0, text.c_str(), text.size() + 1);
            Bytes out(plain.size() + GUARD_BYTES, GUARD);
            ASSERT_EQ(Base64Decode(text0, out.data(), (uint32_t)plain.size()), 1) << "gap " << gap;
            ASSERT_TRUE(Bytes(out.begin(), out.begin() + plain.size()) == plain) << "gap " << gap;
            ExpectGuardIntact(out.data() + plain.size(), "long decode");
            text0[text.size() - 100] = '*';
            ASSERT_EQ(Base64Decode(text0, out.data(), (uint32_t)plain.size()), 0) << "gap " << gap;
        }
        UnmapPages(map, pages);
    }
}

// What a kernel may report after stopping anywhere in `text`: `consumed` ends just after
// the 4th data character of a group (or is 0), and the bytes stored are exactly those of
// the data characters before it.
static void ExpectKernelStop(const std::string &text, const Bytes &plain, const Bytes &out,
                             uint32_t stored, uint32_t consumed, const std::string &where)
{
    ASSERT_LE(consumed, text.size()) << where;
    uint32_t data = 0;
    for (uint32_t i = 0; i < consumed; ++i)
        data += strchr(" \t\n\f\r", text[i]) == nullptr;
    ASSERT_EQ(data % 4, 0u) << where;
    if (consumed) { ASSERT_EQ(strchr(" \t\n\f\r", text[consumed - 1]), nullptr) << where << " consumed " << consumed; }
    ASSERT_EQ(stored, data / 4 * 3) << where;
    ASSERT_EQ(Bytes(out.begin(), out.begin() + stored), Bytes(plain.begin(), plain.begin() + stored)) << where;
}

// Whitespace keeps values waiting between vectors; with every room the kernel still stops
// on a whole group, writes nothing past the room and keeps its count right.
TEST_P(KernelTest, KernelsStayWithinRoomInLineBrokenText)
{
    const Kernel *kernel = KernelById(GetParam());
    Bytes plain = RandomBytes(1400, 7);     // more than 15 lines, one period of the line loops
    std::string text = ReferenceEncode(plain);
    for (const std::string &broken : {LineBreak(text, 64, "\n"), LineBreak(text, 76, "\r\n"),
                                      LineBreak(text, 5, " \t")}) {
        std::unique_ptr<char[]> in(new char[broken.size() + 1]);
        memcpy(in.get(), broken.c_str(), broken.size() + 1);
        for (uint32_t room = 0; room <= plain.size() + 3; ++room) {
            std::string where = "room " + std::to_string(room) + " line " + std::to_string(broken.find_first_of(" \n"));
            Bytes out(room + GUARD_BYTES, GUARD);
            uint32_t consumed = 12345;
            uint32_t stored = kernel->decode(in.get(), (uint32_t)broken.size(), out.data(), room, &consumed);
            ExpectGuardIntact(out.data() + room, "kernel decode");
            ASSERT_LE(stored, room) << where;
            ExpectKernelStop(broken, plain, out, stored, consumed, where);
            if (kernel->decodeText) {
                Bytes textOut(room + GUARD_BYTES, GUARD);
                consumed = 12345;
                stored = kernel->decodeText(in.get(), textOut.data(), room, &consumed);
                ExpectGuardIntact(textOut.data() + room, "kernel text decode");
                ASSERT_LE(stored, room) << where;
                ExpectKernelStop(broken, plain, textOut, stored, consumed, where + " (text)");
            }
        }
    }
}

// A stray byte anywhere in a long line-broken text: the kernel stops before it, with the
// groups before it right, and the whole decode fails. The armour form stops at a '-' too.
TEST_P(KernelTest, KernelsStopAtStrayBytesInLineBrokenText)
{
    const Kernel *kernel = KernelById(GetParam());
    Bytes plain = RandomBytes(1101, 9);     // over 15 lines (a period of the line loops), unpadded
    std::string text = ReferenceEncode(plain);
    for (const std::string &broken : {LineBreak(text, 64, "\n"), LineBreak(text, 76, "\r\n"),
                                      LineBreak(text, 3, " ")}) {
        for (size_t at = 0; at < broken.size(); ++at) {
            if (strchr(" \t\n\f\r", broken[at])) continue;
            for (char strayByte : {'*', '=', '\x80', '\xc1', '\x8a', '\x0b', '\0'}) {
                // 0xC1 and 0x8A are 'A' and LF with the top bit set.
                std::string bad = broken;
                bad[at] = strayByte;
                std::string where = "at " + std::to_string(at) + " byte " + std::to_string((uint8_t)strayByte);
                std::unique_ptr<char[]> in(new char[bad.size() + 1]);
                memcpy(in.get(), bad.data(), bad.size());
                in[bad.size()] = '\0';
                Bytes out(plain.size() + GUARD_BYTES, GUARD);
                uint32_t consumed = 12345;
                uint32_t stored = kernel->decode(in.get(), (uint32_t)bad.size(), out.data(),
                                                 (uint32_t)plain.size(), &consumed);
                ASSERT_LE(consumed, at) << where;
                ExpectKernelStop(bad, plain, out, stored, consumed, where);
                ExpectGuardIntact(out.data() + plain.size(), "kernel decode");
                if (kernel->decodeText) {
                    consumed = 12345;
                    stored = kernel->decodeText(in.get(), out.data(), (uint32_t)plain.size(), &consumed);
                    ASSERT_LE(consumed, at) << where << " (text)";
                    ExpectKernelStop(bad, plain, out, stored, consumed, where + " (text)");
                }
                if (strayByte != '\0') { ASSERT_EQ(Decode(bad, (uint32_t)plain.size(), nullptr), 0) << where; }
            }
            // The armour form leaves a '-' to its caller as it would a stray byte, also
            // where its plain rounds and line loop hand a vector to the slower step.
            if (kernel->decodeArmourText) {
                std::string hyphen = broken;
                hyphen[at] = '-';
                Bytes out(plain.size() + GUARD_BYTES, GUARD);
                uint32_t consumed = 12345;
                uint32_t stored = kernel->decodeArmourText(hyphen.c_str(), out.data(), (uint32_t)plain.size(),
                                                           &consumed);
                ASSERT_LE(consumed, at) << "'-' at " << at;
                ExpectKernelStop(hyphen, plain, out, stored, consumed, "'-' at " + std::to_string(at));
                ExpectGuardIntact(out.data() + plain.size(), "kernel armour decode");
            }
        }
    }
}

// The length kernel reads its last characters without crossing the text's end, also
// when that end is a page's: the text sits against an inaccessible page, at lengths that
// leave every tail size, plain and line-broken.
TEST_P(KernelTest, LengthKernelStopsAtTheTextEndBeforeAnInaccessiblePage)
{
    const Kernel *kernel = KernelById(GetParam());
    long page = PageSize();
    char *map = MapPages(2);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(ForbidPage(map + page));
    Bytes plain = RandomBytes(1200, 33);
    std::string text = ReferenceEncode(plain);
    for (const std::string &layout : {text, LineBreak(text, 64, "\n"), LineBreak(text, 76, "\r\n")}) {
        for (uint32_t length = 1; length <= layout.size(); ++length) {
            char *start = map + page - length;
            memcpy(start, layout.data(), length);
            Bytes out(plain.size() + GUARD_BYTES, GUARD);
            uint32_t consumed = 12345;
            uint32_t stored = kernel->decode(start, length, out.data(), (uint32_t)plain.size(), &consumed);
            std::string where = "length " + std::to_string(length);
            ASSERT_LE(consumed, length) << where;
            ExpectKernelStop(layout, plain, out, stored, consumed, where);
            ExpectGuardIntact(out.data() + plain.size(), "kernel decode");
        }
    }
    UnmapPages(map, 2);
}

// Decodes `text` whole (to its NUL) and fed with its length, each from an exactly sized
// copy, and expects what the reference decoder says: the bytes, or a failure.
static void ExpectDecodesLikeReference(const std::string &text, const std::string &where)
{
    Bytes ref;
    int refOk = ReferenceDecode(text.c_str(), &ref);
    uint32_t size = refOk ? (uint32_t)ref.size() : SizeFor(text);
    Bytes decoded;
    ASSERT_EQ(Decode(text, size, &decoded), refOk) << where;
    if (refOk) { ASSERT_EQ(decoded, ref) << where; }

    std::unique_ptr<char[]> in(new char[text.size() + 1]);
    memcpy(in.get(), text.data(), text.size());
    Bytes out(size + GUARD_BYTES, GUARD);
    Base64Decoder decoder;
    Base64DecodeBegin(&decoder, out.data(), size);
    int ok = Base64DecodeFeed(&decoder, in.get(), (uint32_t)text.size());
    ok &= Base64DecodeFinish(&decoder);
    ExpectGuardIntact(out.data() + size, "decode fed with its length");
    ASSERT_EQ(ok, refOk) << where << " (fed)";
    if (refOk) { ASSERT_EQ(Bytes(out.begin(), out.begin() + size), ref) << where << " (fed)"; }
}

// Texts in lines of one length and separator: the shapes the decoders have loops of their
// own for and some they do not, over several periods of 15 lines and parts of one, with
// and without a last separator, at several alignments.
TEST_P(KernelTest, DecodesLineShapesAcrossPeriods)
{
    struct Shape { size_t line; const char *separator; };
    const Shape shapes[] = {{76, "\r\n"}, {76, "\n"}, {64, "\n"}, {64, "\r\n"}, {76, " \t"},
                            {64, "\r"}, {72, "\n"}, {76, "\n\n"}, {60, "\n"}};
    for (const Shape &shape : shapes) {
        for (uint32_t size : {1u, 44u, 45u, 57u, 58u, 719u, 720u, 721u, 854u, 855u, 856u, 1709u,
                              1710u, 2566u, 7000u}) {
            Bytes plain = RandomBytes(size, size + 77);
            std::string text = LineBreak(ReferenceEncode(plain), shape.line, shape.separator);
            std::string where = "line " + std::to_string(shape.line) + " size " + std::to_string(size);
            for (uint32_t offset : {0u, 1u, 30u, 63u}) {
                Bytes decoded;
                ASSERT_EQ(Decode(text, size, &decoded, offset), 1) << where << " offset " << offset;
                ASSERT_EQ(decoded, plain) << where << " offset " << offset;
            }
            ExpectDecodesLikeReference(text, where);
            ExpectDecodesLikeReference(text.substr(0, text.size() - strlen(shape.separator)), where + " unended");
        }
    }
}

// A text in lines changed at every position: a character dropped, one added (data or a
// space), one replaced by a stray byte. Wherever the lines lose their shape, the decode
// still agrees with the reference, whole and fed with its length.
TEST_P(KernelTest, LineShapeChangedAtEveryPosition)
{
    Bytes plain = RandomBytes(1900, 5);     // over two periods of 15 lines
    std::string encoded = ReferenceEncode(plain);
    for (const std::string &text : {LineBreak(encoded, 76, "\r\n"), LineBreak(encoded, 64, "\n")}) {
        for (size_t at = 0; at < text.size(); ++at) {
            std::string where = "line " + std::to_string(text.find_first_of("\r\n")) + " at " + std::to_string(at);
            std::string replaced = text;
            replaced[at] = '*';
            ExpectDecodesLikeReference(text.substr(0, at) + text.substr(at + 1), where + " dropped");
            ExpectDecodesLikeReference(text.substr(0, at) + "A" + text.substr(at), where + " added");
            ExpectDecodesLikeReference(text.substr(0, at) + " " + text.substr(at), where + " space");
            ExpectDecodesLikeReference(replaced, where + " stray");
        }
    }
}

static std::string KernelName(const ::testing::TestParamInfo<int> &info)
{
    const Kernel *kernel = KernelById(info.param);
    return kernel ? kernel->name : "unknown";
}

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelTest, ::testing::Range(0, (int)KERNEL_COUNT),
                         KernelName);
