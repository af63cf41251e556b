#include "platform/report/qt/report_painter.h"

#include <QGlyphRun>
#include <QPen>
#include <map>

namespace fw {

namespace {

QColor ToQColor(TRgb c) { return QColor(c.R, c.G, c.B); }

// A text drawn glyph by glyph at the face's own advances: every character
// reaches the page, blanks included (a PDF then gives "科　　目　　名" back
// with its ideographic spaces), and the glyphs stand where the layout
// measured them.
void DrawGlyphs(QPainter& painter, const QString& text, const QRawFont& font, QPointF origin) {
  const QList<quint32> glyphs = font.glyphIndexesForString(text);
  const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
  QList<QPointF> positions;
  positions.reserve(glyphs.size());
  double x = 0;
  for (const QPointF& advance : advances) {
    positions.append(QPointF(x, 0));
    x += advance.x();
  }
  QGlyphRun run;
  run.setRawFont(font);
  run.setGlyphIndexes(glyphs);
  run.setPositions(positions);
  painter.drawGlyphRun(origin, run);
}

// Raw fonts by face and size, made once per page.
class TRawFontCache {
public:
  explicit TRawFontCache(const TReportFonts& fonts) : FFonts(fonts) {}
  const QRawFont& Get(const TFontSpec& spec) {
    const auto key = std::make_pair(static_cast<int>(spec.Face), spec.SizePt);
    auto it = FCache.find(key);
    if (it == FCache.end())
      it = FCache.emplace(key, FFonts.RawFont(spec.Face, spec.SizePt * UnitsPerPoint)).first;
    return it->second;
  }

private:
  const TReportFonts& FFonts;
  std::map<std::pair<int, double>, QRawFont> FCache;
};

}  // namespace

void PaintPage(QPainter& painter, const TRenderedPage& page, const TReportFonts& fonts,
               double deviceDpi) {
  painter.save();
  for (const TRectItem& rect : page.Rects) {
    const QRectF box(rect.Box.Left, rect.Box.Top, rect.Box.Width, rect.Box.Height);
    if (rect.Filled) painter.fillRect(box, ToQColor(rect.Fill));
    if (rect.Framed) {
      painter.setPen(QPen(ToQColor(rect.Frame), rect.FrameWidth));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(box);
    }
  }
  for (const TLineItem& line : page.Lines) {
    painter.setPen(QPen(ToQColor(line.Color), line.Width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(line.From.X, line.From.Y), QPointF(line.To.X, line.To.Y));
  }
  TRawFontCache rawFonts(fonts);
  TFontSpec current{};
  bool haveFont = false;
  for (const TTextRun& run : page.Texts) {
    painter.setPen(ToQColor(run.Color));
    const QString text =
        QString::fromUtf8(run.Text.data(), static_cast<qsizetype>(run.Text.size()));
    QPointF origin(run.Origin.X, run.Origin.Y);
    if (run.Rotated) {
      painter.save();
      painter.translate(origin);
      painter.rotate(90);
      origin = QPointF(0, 0);
    }
    if (run.Font.Bold) {
      // Bold is synthesised by the text engine; raw glyphs have none.
      if (!haveFont || !(run.Font == current)) {
        painter.setFont(fonts.Font(run.Font, deviceDpi));
        current = run.Font;
        haveFont = true;
      }
      painter.drawText(origin, text);
    } else {
      DrawGlyphs(painter, text, rawFonts.Get(run.Font), origin);
    }
    if (run.Rotated) painter.restore();
  }
  painter.restore();
}

}  // namespace fw
