/*
 * Puts off reading one standard picture, the menu bar's extension button, until something draws or
 * measures it. The style hands out a QIcon around an engine that remembers which picture is meant;
 * the engine's first use fetches the real icon from the base style and later uses share it.
 */
#include "gui/IconsWhenDrawnStyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>

namespace callvane {
namespace {

// Stands for a picture of the style until it is drawn or measured, then asks the style.
class StandardIconEngine : public QIconEngine {
 public:
  StandardIconEngine(QStyle* style, QStyle::StandardPixmap pixmap) : style_(style), pixmap_(pixmap) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return icon().pixmap(size, scale, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  QString iconName() override { return icon().name(); }
  // The style's own pictures are built in: not null, which is asked without drawing.
  bool isNull() override { return read_ && icon_.isNull(); }
  // QIcon clones its engine when it detaches; the copy takes over an icon already read, so the
  // style is not asked again.
  QIconEngine* clone() const override {
    auto* copy = new StandardIconEngine(style_, pixmap_);
    copy->icon_ = icon_;
    copy->read_ = read_;
    return copy;
  }

 private:
  // Asks the style once. If the style has been destroyed by then, the QPointer is null, the icon
  // stays empty and isNull turns true.
  const QIcon& icon() {
    if (!read_ && style_) icon_ = style_->standardIcon(pixmap_);
    read_ = true;
    return icon_;
  }

  QPointer<QStyle> style_;
  QStyle::StandardPixmap pixmap_;
  QIcon icon_;
  bool read_ = false;
};

}  // namespace

QIcon IconsWhenDrawnStyle::standardIcon(StandardPixmap pixmap, const QStyleOption* option,
                                        const QWidget* widget) const {
  // The engine gets the base style, not this one: asking this style again without an option would
  // return another deferred icon and never reach a picture. Requests with an option are answered
  // at once, since the option need not outlive the call.
  if (pixmap == SP_ToolBarHorizontalExtensionButton && option == nullptr)
    return QIcon(new StandardIconEngine(baseStyle(), pixmap));
  return QProxyStyle::standardIcon(pixmap, option, widget);
}

}  // namespace callvane
