/*
 * Draws the stock icons in code. Small helpers for strokes, triangles, pages and discs build the
 * picture functions, and a table pairs each name with its function. A lookup normalises the name,
 * finds the function and passes it to one renderer, which supplies a scaled painter over a
 * transparent pixmap. The icon route renders several sizes and keeps the icon in a static cache,
 * while the pixmap route renders afresh at every call. Helpers leave their pen and brush set on
 * the shared painter, so the order of steps inside a picture matters.
 */
#include "EmImages.h"
#include "EmExceptions.h"
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace {

// Every image is drawn on a 16 x 16 grid; the painter is scaled to the pixmap's size.
using Draw = void (*)(QPainter&);

// Shared palette. The pictures derive outlines and highlights from it with darker() and lighter(),
// so changing one value shifts those shades too.
const QColor kGreen(0x2e, 0x8b, 0x3a);
const QColor kRed(0xc6, 0x28, 0x28);
const QColor kBlue(0x1f, 0x5f, 0xb4);
const QColor kAmber(0xe8, 0xa3, 0x17);
const QColor kGray(0x5f, 0x63, 0x68);
const QColor kPaper(0xfb, 0xfb, 0xf8);
const QColor kInk(0x30, 0x30, 0x30);

// Round caps extend a stroke by half its width past both end points, so coordinates near the edge
// of the grid must leave that room.
QPen Pen(const QColor& c, qreal w) {
    QPen p(c, w);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Replaces the painter's pen and leaves the brush alone, so shapes drawn afterwards are outlined
// in this colour unless they set a pen of their own.
void Line(QPainter& p, const QColor& c, qreal w, QPointF a, QPointF b) {
    p.setPen(Pen(c, w));
    p.drawLine(a, b);
}

// Leaves the painter without a pen: an outlined shape drawn after a triangle has to set its pen
// again.
void Triangle(QPainter& p, const QColor& c, QPointF a, QPointF b, QPointF d) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF{a, b, d});
}

// The disc is centred on (8, 8) with radius 6.5, and marks laid over it have to stay within that
// radius.
void Disc(QPainter& p, const QColor& c) {
    p.setPen(Pen(c.darker(130), 0.8));
    p.setBrush(c);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
}

// The outline cuts 3 units off the top right corner, and the two lines at the end draw the fold.
// With the default rectangle the cut runs from (10, 1.5) to (13, 4.5). The grey pen and the fill
// brush stay set for the caller.
void Page(QPainter& p, const QColor& fill = kPaper, QRectF r = QRectF(3, 1.5, 10, 13)) {
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 3, r.top());
    path.lineTo(r.right(), r.top() + 3);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(Pen(kGray, 0.8));
    p.setBrush(fill);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - 3, r.top()), QPointF(r.right() - 3, r.top() + 3));
    p.drawLine(QPointF(r.right() - 3, r.top() + 3), QPointF(r.right(), r.top() + 3));
}

// Lines are 2 units apart, so the last one lies at top + 2 * (count - 1). For top 6 and count 4
// they fall at 6, 8, 10 and 12, and the caller must choose values that stay on its page.
void TextLines(QPainter& p, qreal left, qreal right, qreal top, int count) {
    for (int i = 0; i < count; ++i)
        Line(p, kGray.lighter(130), 0.7, QPointF(left, top + i * 2), QPointF(right, top + i * 2));
}

void Glyph(QPainter& p, const QString& text, const QColor& c, qreal px) {
    QFont f = p.font();
    f.setBold(true);
    // The size is in grid units, since the painter's scale enlarges the text as well. Fractions
    // are cut off by the conversion to int.
    f.setPixelSize(int(px));
    p.setFont(f);
    p.setPen(c);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, text);
}

void Tray(QPainter& p) {
    p.setPen(Pen(kGray, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{QPointF(2, 10), QPointF(2, 14), QPointF(14, 14), QPointF(14, 10)});
}

void CheckMark(QPainter& p, const QColor& c, qreal w) {
    p.setPen(Pen(c, w));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{QPointF(3.5, 8.5), QPointF(6.5, 11.5), QPointF(12.5, 4.5)});
}

// Both a and b serve as x and as y, so the cross is centred on the grid only when they add up to
// 16, as 4 and 12 or 5 and 11 do.
void Cross(QPainter& p, const QColor& c, qreal w, qreal a = 4, qreal b = 12) {
    Line(p, c, w, QPointF(a, a), QPointF(b, b));
    Line(p, c, w, QPointF(b, a), QPointF(a, b));
}

void Box(QPainter& p) {
    p.setPen(Pen(kGray, 1));
    p.setBrush(kPaper);
    p.drawRoundedRect(QRectF(2, 2, 12, 12), 1.5, 1.5);
}

// --- The images -------------------------------------------------------------------------------------

void DrawAdd(QPainter& p) {
    Line(p, kGreen, 3, QPointF(8, 3), QPointF(8, 13));
    Line(p, kGreen, 3, QPointF(3, 8), QPointF(13, 8));
}
void DrawDelete(QPainter& p) {
    Line(p, kRed, 3, QPointF(3, 8), QPointF(13, 8));
}
void DrawEdit(QPainter& p) {
    p.setPen(Pen(kInk, 0.7));
    p.setBrush(kAmber);
    p.drawPolygon(QPolygonF{QPointF(11, 2), QPointF(14, 5), QPointF(6, 13), QPointF(3, 10)});
    // The tip reuses the pencil's lower edge, (3, 10) to (6, 13), so that body and tip join
    // without a gap.
    Triangle(p, kInk, QPointF(3, 10), QPointF(6, 13), QPointF(2, 14));
}
void DrawPost(QPainter& p) {
    CheckMark(p, kGreen, 2.6);
}
void DrawCancel(QPainter& p) {
    Cross(p, kRed, 2.6);
}
void DrawRefresh(QPainter& p) {
    p.setPen(Pen(kBlue, 2));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. This
    // arc runs from 60 to 340 degrees and leaves an 80 degree gap on the right, with the arrowhead
    // covering the end at 60.
    p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
    Triangle(p, kBlue, QPointF(9, 0.8), QPointF(13.5, 3.5), QPointF(9.5, 6.5));
}
void DrawDuplicate(QPainter& p) {
    // The rear page comes first and slightly darker, so that the front page covers part of it and
    // still stands out.
    Page(p, kPaper.darker(108), QRectF(1.5, 1.5, 8.5, 10.5));
    Page(p, kPaper, QRectF(6, 4, 8.5, 10.5));
    Line(p, kGreen, 1.6, QPointF(10.2, 7.5), QPointF(10.2, 12.5));
    Line(p, kGreen, 1.6, QPointF(7.7, 10), QPointF(12.7, 10));
}
void DrawCopy(QPainter& p) {
    Page(p, kPaper.darker(108), QRectF(1.5, 1.5, 8.5, 10.5));
    Page(p, kPaper, QRectF(6, 4, 8.5, 10.5));
    // Three lines at 8.5, 10.5 and 12.5 stay above the front page's bottom edge at 14.5.
    TextLines(p, 7.5, 12.5, 8.5, 3);
}
void DrawSave(QPainter& p) {
    p.setPen(Pen(kBlue.darker(130), 0.8));
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(2, 2, 12, 12), 1, 1);
    p.setBrush(kPaper);
    p.drawRect(QRectF(4.5, 2, 7, 4.5));
    p.setBrush(kGray.lighter(150));
    p.drawRect(QRectF(4, 9, 8, 5));
}
void DrawUndo(QPainter& p) {
    p.setPen(Pen(kBlue, 2));
    p.setBrush(Qt::NoBrush);
    // The arc covers the right half, from the bottom (270 degrees) up to the top. It ends at (8.5,
    // 4), exactly where the straight line towards the arrowhead begins.
    p.drawArc(QRectF(4, 4, 9, 8), 270 * 16, 180 * 16);
    Line(p, kBlue, 2, QPointF(8.5, 4), QPointF(5, 4));
    Triangle(p, kBlue, QPointF(5.5, 0.8), QPointF(5.5, 7.2), QPointF(1.5, 4));
}
void DrawFirst(QPainter& p) {
    Line(p, kBlue, 2, QPointF(4, 3.5), QPointF(4, 12.5));
    Triangle(p, kBlue, QPointF(12.5, 3), QPointF(12.5, 13), QPointF(5.5, 8));
}
void DrawPrior(QPainter& p) {
    Triangle(p, kBlue, QPointF(11, 3), QPointF(11, 13), QPointF(4, 8));
}
void DrawNext(QPainter& p) {
    Triangle(p, kBlue, QPointF(5, 3), QPointF(5, 13), QPointF(12, 8));
}
void DrawLast(QPainter& p) {
    Triangle(p, kBlue, QPointF(3.5, 3), QPointF(3.5, 13), QPointF(10.5, 8));
    Line(p, kBlue, 2, QPointF(12, 3.5), QPointF(12, 12.5));
}
void DrawPrint(QPainter& p) {
    p.setPen(Pen(kGray, 0.8));
    p.setBrush(kPaper);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(kGray);
    p.drawRoundedRect(QRectF(1.5, 6, 13, 6), 1, 1);
    p.setBrush(kPaper);
    p.drawRect(QRectF(4.5, 10, 7, 4.5));
    TextLines(p, 5.5, 10.5, 11.7, 2);
    // The text lines left a grey pen behind, which would otherwise outline this small lamp.
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QRectF(12, 7.3, 1.4, 1.4));
}
void DrawSearch(QPainter& p) {
    // The handle goes first: its round cap reaches back over the edge of the lens, and the lens
    // drawn afterwards hides that end.
    Line(p, kGray, 2.6, QPointF(10, 10), QPointF(14, 14));
    p.setPen(Pen(kGray, 1.6));
    p.setBrush(QColor(0xd6, 0xe8, 0xfb));
    p.drawEllipse(QRectF(2, 2, 9, 9));
}
void DrawFilter(QPainter& p) {
    p.setPen(Pen(kBlue.darker(130), 0.8));
    p.setBrush(kBlue);
    p.drawPolygon(QPolygonF{QPointF(1.5, 2.5), QPointF(14.5, 2.5), QPointF(9.5, 8.5), QPointF(9.5, 14),
                            QPointF(6.5, 12.5), QPointF(6.5, 8.5)});
}
void DrawFolder(QPainter& p) {
    p.setPen(Pen(kAmber.darker(140), 0.8));
    p.setBrush(kAmber.darker(110));
    p.drawPolygon(QPolygonF{QPointF(1.5, 3), QPointF(6, 3), QPointF(7.5, 4.5), QPointF(14.5, 4.5),
                            QPointF(14.5, 13.5), QPointF(1.5, 13.5)});
    // The front panel starts at 6.5 and covers the lower part of the back, so only the tab and a
    // strip above it remain visible.
    p.setBrush(kAmber);
    p.drawRect(QRectF(1.5, 6.5, 13, 7));
}
void DrawOpen(QPainter& p) {
    p.setPen(Pen(kAmber.darker(140), 0.8));
    p.setBrush(kAmber.darker(110));
    p.drawPolygon(QPolygonF{QPointF(1.5, 3), QPointF(6, 3), QPointF(7.5, 4.5), QPointF(13, 4.5),
                            QPointF(13, 13.5), QPointF(1.5, 13.5)});
    p.setBrush(kAmber);
    // The lower edge is shifted 2.5 units left of the upper one, which makes the front flap look
    // tilted open.
    p.drawPolygon(QPolygonF{QPointF(4, 7.5), QPointF(15, 7.5), QPointF(12.5, 13.5), QPointF(1.5, 13.5)});
}
void DrawDoc(QPainter& p) {
    Page(p);
    TextLines(p, 5, 11, 6, 4);
}
void DrawFile(QPainter& p) {
    Page(p, kGray.lighter(175));
}
void DrawPdf(QPainter& p) {
    Page(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    // The band starts at 1.5, left of the page's edge at 3, so it has to be drawn after the page
    // to lie across it.
    p.drawRect(QRectF(1.5, 8, 10, 5));
    Line(p, kPaper, 1, QPointF(3.5, 9.5), QPointF(3.5, 11.8));
    Line(p, kPaper, 1, QPointF(6, 9.5), QPointF(6, 11.8));
    Line(p, kPaper, 1, QPointF(8.5, 9.5), QPointF(8.5, 11.8));
}
void DrawTable(QPainter& p) {
    p.setPen(Pen(kGray, 0.8));
    p.setBrush(kPaper);
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setBrush(kBlue.lighter(160));
    p.drawRect(QRectF(1.5, 2.5, 13, 3));
    // The rows are ruled below the header, which ends at 5.5, whereas the column lines run through
    // the header as well.
    for (qreal y : {8.5, 11.0})
        p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
    for (qreal x : {6.0, 10.5})
        p.drawLine(QPointF(x, 2.5), QPointF(x, 13.5));
}
void DrawCalendar(QPainter& p) {
    p.setPen(Pen(kGray, 0.8));
    p.setBrush(kPaper);
    p.drawRect(QRectF(1.5, 2.5, 13, 12));
    p.setBrush(kRed);
    p.drawRect(QRectF(1.5, 2.5, 13, 3.5));
    p.setPen(Qt::NoPen);
    p.setBrush(kGray);
    // Four columns of day cells in three rows. The last cell starts at x = 3 + 3 * 2.8 = 11.4 and
    // y = 7.3 + 2 * 2.3 = 11.9 and ends at (12.9, 13.2), inside the frame.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            p.drawRect(QRectF(3 + c * 2.8, 7.3 + r * 2.3, 1.5, 1.3));
}
void DrawSend(QPainter& p) {
    p.setPen(Pen(kBlue.darker(130), 0.8));
    p.setBrush(kBlue.lighter(120));
    p.drawPolygon(QPolygonF{QPointF(1.5, 7), QPointF(14.5, 1.5), QPointF(9.5, 14.5), QPointF(7.5, 9)});
    Line(p, kBlue.darker(130), 0.8, QPointF(7.5, 9), QPointF(14.5, 1.5));
}
void DrawOk(QPainter& p) {
    Disc(p, kGreen);
    CheckMark(p, Qt::white, 2);
}
void DrawWarning(QPainter& p) {
    p.setPen(Pen(kAmber.darker(150), 0.8));
    p.setBrush(kAmber);
    p.drawPolygon(QPolygonF{QPointF(8, 1.2), QPointF(15, 14.5), QPointF(1, 14.5)});
    // The round cap carries this 1.8 wide stroke down to 10.9, just clear of the dot that starts
    // at 11.3.
    Line(p, kInk, 1.8, QPointF(8, 5.5), QPointF(8, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QRectF(7, 11.3, 2, 2));
}
void DrawError(QPainter& p) {
    Disc(p, kRed);
    // The default span of 4 to 12 would spill over the disc: its ends lie 5.7 from the centre,
    // plus 1 for half the pen, against a radius of 6.5. With 5 to 11 the reach is about 5.2.
    Cross(p, Qt::white, 2, 5, 11);
}
void DrawInfo(QPainter& p) {
    Disc(p, kBlue);
    // The disc's dark outline pen is still set and would ring the dot.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(7, 3.5, 2, 2));
    Line(p, Qt::white, 2, QPointF(8, 7.3), QPointF(8, 11.8));
}
void DrawHelp(QPainter& p) {
    Disc(p, kBlue);
    Glyph(p, QStringLiteral("?"), Qt::white, 11);
}
void DrawLock(QPainter& p) {
    p.setPen(Pen(kGray, 1.6));
    p.setBrush(Qt::NoBrush);
    // The upper half of an ellipse whose centre is at y = 5.5. The two straight lines continue
    // from its ends down to 7.5, where the body begins.
    p.drawArc(QRectF(4.5, 1.5, 7, 8), 0, 180 * 16);
    Line(p, kGray, 1.6, QPointF(4.5, 5.5), QPointF(4.5, 7.5));
    Line(p, kGray, 1.6, QPointF(11.5, 5.5), QPointF(11.5, 7.5));
    p.setPen(Pen(kAmber.darker(150), 0.8));
    p.setBrush(kAmber);
    p.drawRoundedRect(QRectF(3, 7.5, 10, 7), 1, 1);
}
void DrawChecked(QPainter& p) {
    Box(p);
    CheckMark(p, kGreen, 2);
}
void DrawUnchecked(QPainter& p) {
    Box(p);
}
void DrawExit(QPainter& p) {
    p.setPen(Pen(kGray, 0.8));
    p.setBrush(QColor(0x8d, 0x6e, 0x63));
    p.drawRect(QRectF(2, 1.5, 7, 13));
    Line(p, kRed, 2, QPointF(7, 8), QPointF(12, 8));
    Triangle(p, kRed, QPointF(11.5, 4.5), QPointF(11.5, 11.5), QPointF(15, 8));
}
void DrawClose(QPainter& p) {
    Box(p);
    Cross(p, kGray, 1.8, 5, 11);
}
void DrawParam(QPainter& p) {
    // The two arrays run in parallel: row i has its rail at ys[i] and its knob centred at
    // knobs[i]. The first knob covers x from 8.7 to 11.3 and y from 2.2 to 5.8.
    const qreal ys[] = {4, 8, 12};
    const qreal knobs[] = {10, 5, 11.5};
    for (int i = 0; i < 3; ++i) {
        Line(p, kGray, 1.2, QPointF(2, ys[i]), QPointF(14, ys[i]));
        p.setPen(Pen(kBlue.darker(130), 0.8));
        p.setBrush(kBlue);
        p.drawRect(QRectF(knobs[i] - 1.3, ys[i] - 1.8, 2.6, 3.6));
    }
}
void DrawTool(QPainter& p) {
    Line(p, kGray, 2.8, QPointF(4, 12), QPointF(9.5, 6.5));
    p.setPen(Pen(kGray, 2.2));
    p.setBrush(Qt::NoBrush);
    // The arc runs from 100 to 350 degrees, so the open jaw faces the upper right, away from the
    // handle.
    p.drawArc(QRectF(8, 2, 6.5, 6.5), 100 * 16, 250 * 16);
}
void DrawCalc(QPainter& p) {
    p.setPen(Pen(kGray.darker(120), 0.8));
    p.setBrush(kGray);
    p.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1, 1);
    p.setBrush(QColor(0xc8, 0xe6, 0xc9));
    p.drawRect(QRectF(4.5, 3, 7, 3));
    p.setPen(Qt::NoPen);
    p.setBrush(kPaper);
    // Nine keys. The last one ends at x = 4.5 + 2 * 2.5 + 1.8 = 11.3 and y = 7.5 + 2 * 2.2 + 1.5 =
    // 13.4, within the case.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.drawRect(QRectF(4.5 + c * 2.5, 7.5 + r * 2.2, 1.8, 1.5));
}
void DrawImport(QPainter& p) {
    Tray(p);
    Line(p, kGreen, 2, QPointF(8, 1.5), QPointF(8, 8));
    Triangle(p, kGreen, QPointF(4.5, 7), QPointF(11.5, 7), QPointF(8, 11.5));
}
void DrawExport(QPainter& p) {
    Tray(p);
    // The shaft starts inside the tray and points out of it; the import picture uses the same tray
    // with the arrow pointing in.
    Line(p, kBlue, 2, QPointF(8, 12), QPointF(8, 5));
    Triangle(p, kBlue, QPointF(4.5, 6), QPointF(11.5, 6), QPointF(8, 1.5));
}
void DrawUser(QPainter& p) {
    p.setPen(Pen(kBlue.darker(130), 0.8));
    p.setBrush(kBlue.lighter(130));
    p.drawEllipse(QRectF(5, 1.5, 6, 6));
    QPainterPath body;
    body.moveTo(2, 14.5);
    // The control points at 8.5 only pull the curve: the shoulders peak at y = 10, below the head,
    // which ends at 7.5.
    body.cubicTo(2, 8.5, 14, 8.5, 14, 14.5);
    body.closeSubpath();
    p.drawPath(body);
}
void DrawWizard(QPainter& p) {
    Line(p, kInk, 1.8, QPointF(2.5, 13.5), QPointF(10, 6));
    p.setPen(Qt::NoPen);
    p.setBrush(kAmber);
    QPolygonF star;
    // Ten corners, 36 degrees apart, alternate between radius 3.4 for the points and 1.4 for the
    // notches. The angle starts at -90 degrees, and as y grows downwards corner 0 is the top point
    // (11.5, 1.1); corner 1 follows near (12.3, 3.4).
    for (int i = 0; i < 10; ++i) {
        const qreal r = i % 2 ? 1.4 : 3.4;
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(11.5 + r * std::cos(a), 4.5 + r * std::sin(a));
    }
    p.drawPolygon(star);
}

// The suite's application images: a base picture with a mark of its own.
void DrawFirme(QPainter& p) {
    Page(p);
    TextLines(p, 5, 11, 4, 2);
    QPainterPath ink;
    ink.moveTo(4.5, 12);
    ink.cubicTo(6, 8.5, 7, 14, 8.5, 11);
    ink.cubicTo(9.5, 9, 10.5, 13, 12, 10.5);
    p.setPen(Pen(kBlue, 1.1));
    // drawPath fills open paths too: with the page's brush still set, the area under the ink curve
    // would be painted.
    p.setBrush(Qt::NoBrush);
    p.drawPath(ink);
}
void DrawDatiAnagrafici(QPainter& p) {
    p.setPen(Pen(kGray, 0.8));
    p.setBrush(kPaper);
    p.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 1.2, 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue.lighter(130));
    p.drawEllipse(QRectF(3, 5, 3.5, 3.5));
    p.drawRect(QRectF(2.8, 9, 4, 2));
    TextLines(p, 8, 13, 6, 3);
}
void DrawImportMod(QPainter& p) {
    Page(p);
    Line(p, kGreen, 1.8, QPointF(8, 3), QPointF(8, 9));
    Triangle(p, kGreen, QPointF(5, 8.5), QPointF(11, 8.5), QPointF(8, 12.5));
}
void DrawModelli(QPainter& p) {
    Page(p, kPaper.darker(108), QRectF(5, 1, 9.5, 12));
    Page(p, kPaper, QRectF(1.5, 3, 9.5, 12));
    TextLines(p, 3.5, 9, 6, 4);
}
void DrawAutori(QPainter& p) {
    // The right-hand figure goes first, because the left one overlaps it by half a unit.
    p.setPen(Pen(kGreen.darker(130), 0.7));
    p.setBrush(kGreen.lighter(140));
    p.drawEllipse(QRectF(8.5, 2, 5, 5));
    p.drawRect(QRectF(8, 8, 6.5, 5));
    p.setPen(Pen(kBlue.darker(130), 0.7));
    p.setBrush(kBlue.lighter(130));
    p.drawEllipse(QRectF(2.5, 3.5, 5, 5));
    p.drawRect(QRectF(1.5, 9.5, 7, 5));
}
void DrawParametri(QPainter& p) {
    Page(p);
    for (int i = 0; i < 3; ++i) {
        // Rails lie at 5, 8 and 11. Only the middle knob sits on the right, at 9.5.
        const qreal y = 5 + i * 3;
        Line(p, kGray, 1, QPointF(5, y), QPointF(11, y));
        p.setPen(Pen(kAmber.darker(130), 0.7));
        p.setBrush(kAmber);
        p.drawEllipse(QPointF(i == 1 ? 9.5 : 6.5, y), 1.3, 1.3);
    }
}
void DrawAccertamenti(QPainter& p) {
    Page(p);
    TextLines(p, 5, 11, 4, 2);
    // CheckMark has fixed points, so this lower tick is made of two strokes that meet at (7.5,
    // 12.5).
    Line(p, kGreen, 1.8, QPointF(5, 10), QPointF(7.5, 12.5));
    Line(p, kGreen, 1.8, QPointF(7.5, 12.5), QPointF(12, 7));
}
void DrawTipoAssenza(QPainter& p) {
    DrawCalendar(p);
    // Drawn over the finished calendar, whose last day cells it partly covers.
    Line(p, kRed, 1.8, QPointF(9.5, 9.5), QPointF(14, 14));
    Line(p, kRed, 1.8, QPointF(14, 9.5), QPointF(9.5, 14));
}
void DrawConsuntivo(QPainter& p) {
    Page(p);
    Glyph(p, QStringLiteral("\u03a3"), kBlue, 9);
}

// One row of the table: the lookup name and the function that draws the picture.
struct Entry {
    const char* name;
    Draw draw;
};

// Names must be in upper case, because the lookup uppercases what it is given and then compares
// exactly. The row order is also the order in which EmDefaultImageNames lists them, and the first
// of two equal names would win.
const Entry kEntries[] = {
    {"ADD", DrawAdd},         {"DELETE", DrawDelete},   {"EDIT", DrawEdit},
    {"POST", DrawPost},       {"CANCEL", DrawCancel},   {"REFRESH", DrawRefresh},
    {"DUPLICAZIONE", DrawDuplicate}, {"COPY", DrawCopy}, {"SAVE", DrawSave},
    {"UNDO", DrawUndo},       {"FIRST", DrawFirst},     {"PRIOR", DrawPrior},
    {"NEXT", DrawNext},       {"LAST", DrawLast},       {"PRINT", DrawPrint},
    {"SEARCH", DrawSearch},   {"FILTER", DrawFilter},   {"FOLDER", DrawFolder},
    {"DOC", DrawDoc},         {"FILE", DrawFile},       {"PDF", DrawPdf},
    {"TABLE", DrawTable},     {"CALENDAR", DrawCalendar}, {"OPEN", DrawOpen},
    {"SEND", DrawSend},       {"OK", DrawOk},           {"WARNING", DrawWarning},
    {"ERROR", DrawError},     {"INFO", DrawInfo},       {"HELP", DrawHelp},
    {"LOCK", DrawLock},       {"CHECKED", DrawChecked}, {"UNCHECKED", DrawUnchecked},
    {"EXIT", DrawExit},       {"CLOSE", DrawClose},     {"PARAM", DrawParam},
    {"TOOL", DrawTool},       {"CALC", DrawCalc},       {"IMPORT", DrawImport},
    {"EXPORT", DrawExport},   {"USER", DrawUser},       {"WIZARD", DrawWizard},
    {"FIRME", DrawFirme},     {"DATIANAGRAFICI", DrawDatiAnagrafici}, {"IMPORTMOD", DrawImportMod},
    {"MODELLI", DrawModelli}, {"AUTORI", DrawAutori},   {"PARAMETRI", DrawParametri},
    {"ACCERTAMENTI", DrawAccertamenti}, {"TIPOASSENZA", DrawTipoAssenza}, {"CONSUNTIVO", DrawConsuntivo},
};

// Surrounding blanks and case do not count: " add " becomes "ADD" and finds DrawAdd. An unknown or
// empty name gives nullptr, which the callers either test or turn into an exception.
Draw FindDraw(const QString& name) {
    const QString key = name.trimmed().toUpper();
    for (const Entry& e : kEntries) {
        if (key == QLatin1String(e.name))
            return e.draw;
    }
    return nullptr;
}

// The lookup for callers that need a picture. The message quotes the name as it was passed, before
// trimming and uppercasing.
Draw CheckedDraw(const QString& name) {
    Draw draw = FindDraw(name);
    if (!draw)
        throw EEmAssertion(QStringLiteral("Immagine predefinita sconosciuta: '%1'").arg(name),
                           QStringLiteral("EmImages"));
    return draw;
}

QPixmap Render(Draw draw, int size) {
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content, so without this fill the area around the drawing would
    // show garbage.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // At size 24 the factor is 1.5, so the grid point (8, 3) lands on pixel position (12, 4.5),
    // and pen widths grow by the same factor.
    p.scale(size / 16.0, size / 16.0);
    draw(p);
    // The painter has to let go of the pixmap before it is returned.
    p.end();
    return pixmap;
}

}  // namespace

QStringList EmDefaultImageNames() {
    QStringList out;
    for (const Entry& e : kEntries)
        out << QString::fromLatin1(e.name);
    return out;
}

bool EmHasDefaultImage(const QString& name) {
    return FindDraw(name) != nullptr;
}

QPixmap EmDefaultPixmap(const QString& name, int size) {
    return Render(CheckedDraw(name), size);
}

QIcon EmDefaultImage(const QString& name) {
    // Filled on demand and kept until the program ends. There is no lock, in line with pixmaps
    // belonging to the GUI thread.
    static QHash<QString, QIcon> cache;
    const Draw draw = CheckedDraw(name);
    // The key is normalised exactly as in FindDraw, so that "add" and "ADD " share one entry.
    const QString key = name.trimmed().toUpper();
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return it.value();
    QIcon icon;
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(Render(draw, size));
    cache.insert(key, icon);
    return icon;
}

int LoadDefaultImages(QList<QIcon>& images, const QStringList& names) {
    QList<QIcon> loaded;
    for (const QString& name : names)
        loaded << EmDefaultImage(name);  // all or nothing: an unknown name adds none
    // Taken before appending: with 3 icons in the list and 2 names the result is 3 and the list
    // grows to 5. With no names the result is the list's size, where no icon has been added.
    const int first = int(images.size());
    images << loaded;
    return first;
}
