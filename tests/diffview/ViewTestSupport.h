#pragma once
// Shared helpers of the code view tests: building views, reading rows and
// pixels, and driving the keyboard from a compact key list.

#include <QImage>
#include <QKeySequence>
#include <QPainter>
#include <QTest>

#include "diff/view/CodeEditor.h"

namespace qm::testing {

// A text as the view reads it back: every line followed by CR LF.
inline QString NormalizedText(QString T) {
    T.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (T.isEmpty()) return T;
    if (T.endsWith(u'\n')) T.chop(1);
    QString Out;
    for (const QString& L : T.split(u'\n')) Out += L + QStringLiteral("\r\n");
    return Out;
}

inline QStringList RowTexts(const TCodeEdit& Edit) {
    return Edit.Lines().ToStringList();
}

// The viewport as painted, at the given device pixel ratio.
inline QImage Render(TCodeEdit& Edit, qreal Dpr = 1.0) {
    QWidget* V = Edit.viewport();
    QImage Img(V->size() * Dpr, QImage::Format_ARGB32_Premultiplied);
    Img.setDevicePixelRatio(Dpr);
    Img.fill(Qt::magenta);
    V->render(&Img);
    return Img;
}

// Pixel at logical coordinates.
inline QColor PixelAt(const QImage& Img, int X, int Y) {
    const qreal D = Img.devicePixelRatio();
    return Img.pixelColor(static_cast<int>(X * D), static_cast<int>(Y * D));
}

// Keys as text: tokens separated by spaces; ":text" types text, anything else
// is a key sequence such as "Shift+Right" or "Ctrl+Z".
inline void PressKeys(QWidget* W, const QString& Keys) {
    for (const QString& Token : Keys.split(u' ', Qt::SkipEmptyParts)) {
        if (Token.startsWith(u':')) {
            QTest::keyClicks(W, Token.mid(1));
            continue;
        }
        const QKeySequence Seq = QKeySequence::fromString(Token);
        QVERIFY2(Seq.count() == 1, qPrintable(QStringLiteral("bad key token ") + Token));
        const QKeyCombination C = Seq[0];
        QTest::keyClick(W, C.key(), C.keyboardModifiers());
    }
}

// Middle of the boundary before the character at Row, Column, in viewport coordinates.
inline QPoint PointOf(const TCodeEdit& Edit, int Row, int Column) {
    const QRect R = Edit.CharRect(Row, Column);
    return QPoint(R.left(), R.top() + R.height() / 2);
}

}  // namespace qm::testing
