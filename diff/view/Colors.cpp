/*
 * Turns a TColor into a QColor: system colours are read from the given palette, and any system
 * index without a case gets the Base colour; plain values are unpacked byte by byte.
 */
#include "diff/view/Colors.h"

namespace qm {

QColor ColorToQColor(TColor Color, const QPalette& Palette) {
    if (Color & clSystemColor) {
        switch (Color) {
            case clWindow: return Palette.color(QPalette::Base);
            case clWindowText: return Palette.color(QPalette::Text);
            case clHighlight: return Palette.color(QPalette::Highlight);
            case clHighlightText: return Palette.color(QPalette::HighlightedText);
            case clBtnFace: return Palette.color(QPalette::Button);
            case clGrayText: return Palette.color(QPalette::Disabled, QPalette::Text);
            default: return Palette.color(QPalette::Base);
        }
    }
    // Red is the low byte, then green, then blue, so 0x00336699 gives red 0x99, green 0x66 and
    // blue 0x33.
    return QColor(static_cast<int>(Color & 0xFF), static_cast<int>((Color >> 8) & 0xFF),
                  static_cast<int>((Color >> 16) & 0xFF));
}

}  // namespace qm
