#pragma once

#include <cstddef>

// A dialog template as the resource compiler leaves it: the dialog and its controls, in
// tab order, with positions and sizes in dialog units of the dialog's own font.

struct DialogRect {
    int x;
    int y;
    int width;
    int height;
};

enum class ControlClass { kStatic, kEdit, kButton, kComboBox };

// Style bits beyond what a control class always has.
enum ControlStyle : unsigned {
    kStyleNone = 0,
    kStyleBorder = 1u << 0,
    kStyleVScroll = 1u << 1,
    kStyleMultiLine = 1u << 2, // edit: several lines, wrapped at the box's width
    kStyleDropDown = 1u << 3,  // combo box: an editable field over a drop-down list
};

struct ControlTemplate {
    ControlClass controlClass;
    int id; // -1: none
    const wchar_t* text;
    unsigned style;
    DialogRect rect; // a combo box's height includes its dropped list
};

struct DialogTemplate {
    int id;
    const wchar_t* caption;
    const wchar_t* fontFace; // where it exists; else the toolkit's sans-serif
    int fontPoints;
    DialogRect rect;
    const ControlTemplate* controls;
    std::size_t controlCount;
};
