#pragma once

#include <cstdint>

#include <QColor>
#include <QPalette>

namespace qm {

// Colours as the option values and defaults give them: 0x00BBGGRR, or a
// system colour (high bit set, low byte the system colour index).
using TColor = uint32_t;

inline constexpr TColor clSystemColor = 0x80000000u;
inline constexpr TColor clHighlight = clSystemColor | 13u;
inline constexpr TColor clHighlightText = clSystemColor | 14u;
inline constexpr TColor clWindow = clSystemColor | 5u;
inline constexpr TColor clWindowText = clSystemColor | 8u;
inline constexpr TColor clBtnFace = clSystemColor | 15u;
inline constexpr TColor clGrayText = clSystemColor | 17u;
inline constexpr TColor clGray = 0x808080u;
inline constexpr TColor clSilver = 0xC0C0C0u;
inline constexpr TColor clWhite = 0xFFFFFFu;
inline constexpr TColor clBlack = 0x000000u;

// The one place where colour values become QColor: plain values are read as
// 0x00BBGGRR, system colours follow the palette so that a dark desktop theme
// carries over.
QColor ColorToQColor(TColor Color, const QPalette& Palette);

// Plain value of an RGB colour, for tests and callers that hold a QColor.
constexpr TColor RGBToColor(int Red, int Green, int Blue) {
    return static_cast<TColor>(Red & 0xFF) | (static_cast<TColor>(Green & 0xFF) << 8) |
           (static_cast<TColor>(Blue & 0xFF) << 16);
}

}  // namespace qm
