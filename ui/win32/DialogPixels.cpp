/*
 * Finds a dialog's template in the program's resources, parses it into rectangles and moves the
 * live controls to them, scaled. PlaceAtTemplatePixels drives this: ReadLayout walks the bytes
 * through a TemplateReader, whose position only moves forward, so the fields must be read in the
 * order the template stores them. Parsing ends before the first window is moved, so a failed read
 * leaves the dialog untouched.
 */
#include "DialogPixels.h"

#include "Dpi.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace varnel::win32 {

namespace {

// Reads an extended dialog template (DLGTEMPLATEEX and its DLGITEMTEMPLATEEX items),
// which is what windres writes for DIALOGEX.
class TemplateReader {
public:
    TemplateReader(const std::uint8_t* data, std::size_t size) : begin_(data), at_(data), end_(data + size) {}

    bool Word(std::uint16_t& value) { return Take(&value, sizeof value); }
    bool DWord(std::uint32_t& value) { return Take(&value, sizeof value); }

    // The template stores a corner and a size as signed 16-bit numbers, so 10, 20, 50, 14 becomes
    // the rectangle 10, 20, 60, 34.
    bool Rect(RECT& rect)
    {
        std::int16_t numbers[4];
        if (!Take(numbers, sizeof numbers))
            return false;
        rect = {numbers[0], numbers[1], numbers[0] + numbers[2], numbers[1] + numbers[3]};
        return true;
    }

    // Compares against the bytes that remain, so the position never passes the end; on failure it
    // stays where it was.
    bool Skip(std::size_t count)
    {
        if (static_cast<std::size_t>(end_ - at_) < count)
            return false;
        at_ += count;
        return true;
    }

    // A text ended by a NUL.
    bool SkipText()
    {
        std::uint16_t c = 0;
        do {
            if (!Word(c))
                return false;
        } while (c != 0);
        return true;
    }

    // A name or a number: nothing (0), 0xFFFF and a number, or a text.
    bool SkipNameOrNumber()
    {
        std::uint16_t first = 0;
        if (!Word(first))
            return false;
        if (first == 0)
            return true;
        if (first == 0xFFFF)
            return Skip(sizeof(std::uint16_t));
        return SkipText();
    }

    // Counts from the template's start, not from the memory address. At offset 26 it skips 2
    // bytes; at 28 the outer remainder turns 4 into 0 and nothing is skipped.
    bool AlignToDWord() { return Skip((4 - static_cast<std::size_t>(at_ - begin_) % 4) % 4); }

private:
    bool Take(void* value, std::size_t size)
    {
        if (static_cast<std::size_t>(end_ - at_) < size)
            return false;
        std::memcpy(value, at_, size);
        at_ += size;
        return true;
    }

    const std::uint8_t* begin_;
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

struct Item {
    int id = 0;
    RECT rect{};
};

struct Layout {
    RECT window{};  // left, top: the window's corner on the screen; size: the client area's
    std::vector<Item> items;
};

bool ReadLayout(TemplateReader& reader, Layout& layout)
{
    std::uint16_t version = 0, signature = 0, count = 0;
    std::uint32_t helpId = 0, exStyle = 0, style = 0;
    // These two values mark the extended format; a plain DLGTEMPLATE is turned down here.
    if (!reader.Word(version) || !reader.Word(signature) || version != 1 || signature != 0xFFFF)
        return false;
    if (!reader.DWord(helpId) || !reader.DWord(exStyle) || !reader.DWord(style) || !reader.Word(count) ||
        !reader.Rect(layout.window) || !reader.SkipNameOrNumber() || !reader.SkipNameOrNumber() ||
        !reader.SkipText())
        return false;
    if (style & (DS_SETFONT | DS_SHELLFONT)) {
        // Point size, weight, italic and character set, then the face's name.
        if (!reader.Skip(6) || !reader.SkipText())
            return false;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        Item item;
        std::uint32_t id = 0;
        std::uint16_t extra = 0;
        // Padding comes before an item, not after the last one, so the alignment stands at the
        // head of the loop. The extra count gives the bytes of creation data that follow it, which
        // must be passed over to reach the next item.
        if (!reader.AlignToDWord() || !reader.DWord(helpId) || !reader.DWord(exStyle) || !reader.DWord(style) ||
            !reader.Rect(item.rect) || !reader.DWord(id) || !reader.SkipNameOrNumber() ||
            !reader.SkipNameOrNumber() || !reader.Word(extra) || !reader.Skip(extra))
            return false;
        item.id = static_cast<int>(id);
        layout.items.push_back(item);
    }
    return true;
}

}  // namespace

bool PlaceAtTemplatePixels(HWND dialog, HINSTANCE instance, const wchar_t* templateName, UINT dpi,
                           const POINT* corner)
{
    const HRSRC found = ::FindResourceW(instance, templateName, RT_DIALOG);
    const HGLOBAL loaded = found != nullptr ? ::LoadResource(instance, found) : nullptr;
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (data == nullptr)
        return false;
    TemplateReader reader(static_cast<const std::uint8_t*>(data), ::SizeofResource(instance, found));
    Layout layout;
    if (!ReadLayout(reader, layout))
        return false;

    // Each number on its own, as a form laid out at 96 DPI is scaled: a control's
    // right edge is its scaled left plus its scaled width.
    auto scaled = [dpi](LONG pixels) { return Scaled(static_cast<int>(pixels), dpi); };
    // At 144 DPI a control with left 11 and width 11 gets 17 and 17 and so ends at 34, while
    // scaling its right edge of 22 directly would give 33.
    for (const Item& item : layout.items) {
        // GetDlgItem returns the first child with the identifier, so a control needs one of its
        // own to be placed. An item without a control is skipped.
        if (const HWND control = ::GetDlgItem(dialog, item.id)) {
            ::MoveWindow(control, scaled(item.rect.left), scaled(item.rect.top),
                         scaled(item.rect.right - item.rect.left), scaled(item.rect.bottom - item.rect.top), FALSE);
        }
    }
    RECT frame{0, 0, scaled(layout.window.right - layout.window.left), scaled(layout.window.bottom - layout.window.top)};
    AddFrame(frame, static_cast<DWORD>(::GetWindowLongW(dialog, GWL_STYLE)),
             static_cast<DWORD>(::GetWindowLongW(dialog, GWL_EXSTYLE)), dpi);
    // A given corner is used as it stands, already in screen pixels; only the template's position
    // is scaled.
    const POINT at = corner != nullptr ? *corner : POINT{scaled(layout.window.left), scaled(layout.window.top)};
    ::SetWindowPos(dialog, nullptr, at.x, at.y, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

}  // namespace varnel::win32
