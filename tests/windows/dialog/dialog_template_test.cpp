// The in-memory dialog template, read back word by word as the dialog manager reads it: the
// standard layout, and the style words, identifiers, classes, texts and rectangles that the
// dialog's resource has always had.
#include "app/win32/dialog_template_builder.h"

#include "res/test_dialog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Item {
    std::uint32_t style;
    std::uint32_t extendedStyle;
    int x, y, width, height;
    std::uint16_t id;
    std::uint16_t classAtom;
    std::wstring text;
    std::uint16_t creationData;
    bool onDwordBoundary;
};

struct Header {
    std::uint32_t style;
    std::uint32_t extendedStyle;
    std::uint16_t count;
    int x, y, width, height;
    std::uint16_t menu;
    std::uint16_t windowClass;
    std::wstring caption;
    std::uint16_t points;
    std::wstring face;
};

class TemplateReader {
  public:
    explicit TemplateReader(const std::vector<WORD>& words) : m_words(words) {}

    Header ReadHeader() {
        Header header{};
        header.style = Dword();
        header.extendedStyle = Dword();
        header.count = Word();
        ReadRect(header.x, header.y, header.width, header.height);
        header.menu = Word();
        header.windowClass = Word();
        header.caption = Text();
        header.points = Word();
        header.face = Text();
        return header;
    }

    Item ReadItem() {
        Item item{};
        if (m_at % 2 != 0) {
            ++m_at;
        }
        item.onDwordBoundary = m_at % 2 == 0;
        item.style = Dword();
        item.extendedStyle = Dword();
        ReadRect(item.x, item.y, item.width, item.height);
        item.id = Word();
        EXPECT_EQ(Word(), 0xFFFF) << "class given by atom";
        item.classAtom = Word();
        item.text = Text();
        item.creationData = Word();
        return item;
    }

    bool AtEnd() const { return m_at == m_words.size(); }

  private:
    std::uint16_t Word() { return m_at < m_words.size() ? m_words[m_at++] : 0xDEAD; }
    std::uint32_t Dword() {
        const std::uint32_t low = Word();
        return low | static_cast<std::uint32_t>(Word()) << 16;
    }
    std::wstring Text() {
        std::wstring text;
        for (std::uint16_t unit = Word(); unit != 0 && unit != 0xDEAD; unit = Word()) {
            text += static_cast<wchar_t>(unit);
        }
        return text;
    }
    void ReadRect(int& x, int& y, int& width, int& height) {
        x = static_cast<std::int16_t>(Word());
        y = static_cast<std::int16_t>(Word());
        width = static_cast<std::int16_t>(Word());
        height = static_cast<std::int16_t>(Word());
    }

    const std::vector<WORD>& m_words;
    std::size_t m_at = 0;
};

TEST(DialogTemplate, HeaderIsTheTestDialogsStandardTemplate) {
    const std::vector<WORD> words = BuildDialogTemplate(kTestDialog);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(words.data()) % 4, 0u);
    const Header header = TemplateReader(words).ReadHeader();
    // Pop-up, visible, caption, system menu, modal frame, font in the template; listed on the
    // task bar. The original's caption-OK bit (0x80000000) exists on Windows CE only.
    EXPECT_EQ(header.style, 0x90C800C0u);
    EXPECT_EQ(header.extendedStyle, 0x00040000u);
    EXPECT_EQ(header.count, 5);
    EXPECT_EQ(std::vector<int>({header.x, header.y, header.width, header.height}),
              std::vector<int>({0, 0, 179, 105}));
    EXPECT_EQ(header.menu, 0);
    EXPECT_EQ(header.windowClass, 0);
    EXPECT_EQ(header.caption, L"Tarrowin Test");
    EXPECT_EQ(header.points, 10);
    EXPECT_EQ(header.face, L"Tahoma");
}

TEST(DialogTemplate, ControlsInTabOrderWithTheirStyles) {
    struct Expected {
        std::uint32_t style;
        std::uint16_t id;
        std::uint16_t classAtom;
        const wchar_t* text;
        std::vector<int> rect;
    };
    const Expected expected[] = {
        {0x50020000, 0xFFFF, 0x0082, L"Result:", {9, 6, 24, 8}},
        {0x50A10044, 1000, 0x0081, L"", {6, 17, 166, 66}},
        {0x50010000, 1001, 0x0080, L"RS232", {96, 87, 36, 12}},
        {0x50010000, 1002, 0x0080, L"SYNH", {135, 87, 36, 12}},
        {0x50210002, 1004, 0x0085, L"", {7, 87, 48, 60}},
    };
    const std::vector<WORD> words = BuildDialogTemplate(kTestDialog);
    TemplateReader reader(words);
    reader.ReadHeader();
    for (const Expected& want : expected) {
        const Item item = reader.ReadItem();
        SCOPED_TRACE(item.id);
        EXPECT_TRUE(item.onDwordBoundary);
        EXPECT_EQ(item.style, want.style);
        EXPECT_EQ(item.extendedStyle, 0u);
        EXPECT_EQ(item.id, want.id);
        EXPECT_EQ(item.classAtom, want.classAtom);
        EXPECT_EQ(item.text, want.text);
        EXPECT_EQ(std::vector<int>({item.x, item.y, item.width, item.height}), want.rect);
        EXPECT_EQ(item.creationData, 0);
    }
    EXPECT_TRUE(reader.AtEnd());
}

} // namespace
