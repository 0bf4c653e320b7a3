#pragma once

#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cmath>

// Finds texts a person cannot read whole: a walk over a window's item tree
// (popups and dialogs included, they hang below the window's content item)
// that measures every shown text against the room it was given.
//
// A text is cut when
// - it neither wraps nor elides and its content is wider than its box;
// - it elides (or stops at a line count) and is elided now: at the sizes a
//   test opens a window at, the layout is meant to leave room for it;
// - it wraps and a word of it is wider than its box;
// - the window's edge or a clipping item cuts it off (a view that scrolls
//   cuts only for now along the way it scrolls: that is no fault);
// - it is a combo box's shown text and the box's content item is narrower.
// Texts scrolled out of sight or hidden by a zero opacity are not measured.
namespace TestSupport {

// What the walks of one scene found; an item seen by several walks (a page
// scrolled in steps) counts once, and so does each of its faults.
struct TextFitResult
{
    QSet<const QQuickItem*> texts;
    QSet<const QQuickItem*> comboBoxes;
    // One line per cut text: where it is, what it shows and the room it has.
    QStringList faults;

    void addFault(const QString& fault)
    {
        if (!faults.contains(fault))
            faults << fault;
    }
};

namespace detail {

// Half a pixel of layout rounding either way is no cut.
constexpr double FitSlack = 1.0;

inline QString typeName(const QObject* object)
{
    static const QRegularExpression generated(QStringLiteral("_QML(TYPE)?_\\d+$"));
    QString name = QString::fromLatin1(object->metaObject()->className());
    name.remove(generated);
    if (name.startsWith(QLatin1String("QQuick")))
        name = name.mid(6);
    return name;
}

inline QString segment(const QQuickItem* item)
{
    // A popup's item stands for the popup (a dialog, a menu) it shows.
    const QObject* named = item;
    if (item->inherits("QQuickPopupItem") && item->parent())
        named = item->parent();
    QString text = typeName(named);
    if (!named->objectName().isEmpty())
        text += u'#' + named->objectName();
    return text;
}

inline double number(const QObject* object, const char* name)
{
    return object->property(name).toDouble();
}

// Characters of `text` that fit in `width` at the item's font, as a person sees them.
inline QString shownPart(const QObject* item, const QString& text, double width)
{
    const QFontMetricsF metrics(item->property("font").value<QFont>());
    QString shown;
    for (const QChar c : text) {
        if (metrics.horizontalAdvance(shown + c) > width + FitSlack)
            break;
        shown += c;
    }
    return shown;
}

struct Walk
{
    QQuickItem* root = nullptr;
    QSet<QString> mayElide;
    TextFitResult& result;

    // Far beyond any screen; infinities would turn the rectangle arithmetic into NaN.
    static constexpr double Open = 1e7;

    void fault(QQuickItem* item, const QString& text, const QString& why)
    {
        result.addFault(QStringLiteral("%1 \"%2\": %3").arg(path(item), text.left(60), why));
    }

    QString path(QQuickItem* item) const
    {
        QStringList parts;
        for (QQuickItem* at = item; at && at != root && parts.size() < 6; at = at->parentItem()) {
            parts.prepend(segment(at));
            if (!at->objectName().isEmpty() && at != item)
                break;
        }
        return parts.join(u'/');
    }

    // The rectangle the text's glyphs take in the scene (within its box).
    static QRectF drawnRect(QQuickItem* text)
    {
        const double left = number(text, "leftPadding");
        const double top = number(text, "topPadding");
        const double width = text->width() - left - number(text, "rightPadding");
        const double height = text->height() - top - number(text, "bottomPadding");
        const double drawnWidth = std::min(number(text, "contentWidth"), width);
        const double drawnHeight = std::min(number(text, "contentHeight"), height);
        const int horizontal = text->property("effectiveHorizontalAlignment").toInt();
        const int vertical = text->property("verticalAlignment").toInt();
        const double x = horizontal == Qt::AlignRight ? width - drawnWidth : horizontal == Qt::AlignHCenter ? (width - drawnWidth) / 2 : 0;
        const double y = vertical == Qt::AlignBottom ? height - drawnHeight : vertical == Qt::AlignVCenter ? (height - drawnHeight) / 2 : 0;
        return text->mapRectToScene(QRectF(left + x, top + y, drawnWidth, drawnHeight));
    }

    // `hard`: what the window and clipping items that do not scroll leave in
    // sight; `scrolled`: what views that scroll leave in sight for now.
    void checkText(QQuickItem* item, const QRectF& hard, const QRectF& scrolled)
    {
        const QString text = item->property("text").toString();
        if (text.trimmed().isEmpty())
            return;
        result.texts.insert(item);
        const double padding = number(item, "leftPadding") + number(item, "rightPadding");
        const double room = item->width() - padding;
        // An elided text's content is the shortened one; its implicit width is the whole.
        const double needed = std::max(number(item, "contentWidth"), item->implicitWidth() - padding);
        const bool elides = item->property("elide").toInt() != Qt::ElideNone;
        const bool wraps = item->property("wrapMode").toInt() != 0;
        const bool truncated = item->property("truncated").toBool();
        const QString measure = QStringLiteral("needs %1 px, has %2 px").arg(std::ceil(needed)).arg(std::floor(room));
        if (truncated && !mayElide.contains(item->objectName())) {
            fault(item, text, QStringLiteral("shortened to fit (%1)").arg(wraps ? QStringLiteral("too many lines for its box") : measure));
            return;
        }
        if (!elides && !wraps && needed > room + FitSlack) {
            fault(item, text, QStringLiteral("wider than its box, shows \"%1\" (%2)").arg(shownPart(item, text, room), measure));
            return;
        }
        if (wraps && number(item, "contentWidth") > room + FitSlack) {
            fault(item, text, QStringLiteral("a word is wider than the box (%1)").arg(measure));
            return;
        }
        const QRectF drawn = drawnRect(item);
        // Half scrolled out of a view is how views scroll; anything else cut is a fault.
        if (drawn.top() < scrolled.top() - FitSlack || drawn.bottom() > scrolled.bottom() + FitSlack)
            return;
        const QRectF slack = hard.adjusted(-FitSlack, -FitSlack, FitSlack, FitSlack);
        if (!slack.contains(drawn))
            fault(item, text,
                  QStringLiteral("cut by a clipping item or the window edge (drawn %1,%2 %3x%4; in sight %5,%6 %7x%8)")
                      .arg(std::floor(drawn.x()))
                      .arg(std::floor(drawn.y()))
                      .arg(std::ceil(drawn.width()))
                      .arg(std::ceil(drawn.height()))
                      .arg(hard.x())
                      .arg(hard.y())
                      .arg(hard.width())
                      .arg(hard.height()));
    }

    void checkComboBox(QQuickItem* box)
    {
        result.comboBoxes.insert(box);
        const QString shown = box->property("displayText").toString();
        auto* content = box->property("contentItem").value<QQuickItem*>();
        // A text as content item is measured as every other text.
        if (shown.isEmpty() || !content || content->inherits("QQuickText"))
            return;
        const double room = content->width() - number(content, "leftPadding") - number(content, "rightPadding");
        const double needed = content->property("contentWidth").isValid()
            ? number(content, "contentWidth")
            : QFontMetricsF(box->property("font").value<QFont>()).horizontalAdvance(shown);
        if (needed > room + FitSlack)
            fault(box, shown,
                  QStringLiteral("the box shows \"%1\" (needs %2 px, has %3 px)")
                      .arg(shownPart(content, shown, room))
                      .arg(std::ceil(needed))
                      .arg(std::floor(room)));
    }

    void visit(QQuickItem* item, QRectF hard, QRectF scrolled)
    {
        if (!item->isVisible() || item->opacity() <= 0.0)
            return;
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (item->clip()) {
            // A clipping item of no size hides what it holds on purpose (a folded section).
            if (box.isEmpty())
                return;
            if (item->inherits("QQuickFlickable")) {
                // A view cuts for now along the ways it scrolls, for good along the others.
                QRectF forGood = box;
                if (number(item, "contentWidth") > item->width() + FitSlack) {
                    forGood.setLeft(-Open);
                    forGood.setRight(Open);
                }
                if (number(item, "contentHeight") > item->height() + FitSlack) {
                    forGood.setTop(-Open);
                    forGood.setBottom(Open);
                }
                hard &= forGood;
                scrolled &= box;
            } else {
                hard &= box;
            }
        }
        const bool inSight = box.intersects(scrolled) || box.isEmpty();
        if (item->inherits("QQuickComboBox") && inSight)
            checkComboBox(item);
        if (item->inherits("QQuickText") && inSight)
            checkText(item, hard, scrolled);
        for (QQuickItem* child : item->childItems())
            visit(child, hard, scrolled);
    }
};

} // namespace detail

// Walks everything shown below `root` (a window's content item holds its
// dialogs and open popups too) into `result`. `mayElide` names texts (by
// object name) whose shortening is intended at any size.
inline void CheckTextsFit(QQuickItem* root, TextFitResult& result, const QSet<QString>& mayElide = {})
{
    QQuickWindow* window = root->window();
    if (!window)
        return;
    detail::Walk walk{root, mayElide, result};
    // Clipping above the root still hides what it hides.
    QRectF clip(0, 0, window->width(), window->height());
    for (QQuickItem* above = root->parentItem(); above; above = above->parentItem()) {
        if (above->clip())
            clip &= above->mapRectToScene(QRectF(0, 0, above->width(), above->height()));
    }
    walk.visit(root, clip, QRectF(-detail::Walk::Open, -detail::Walk::Open, 2 * detail::Walk::Open, 2 * detail::Walk::Open));
}

inline void CheckTextsFit(QQuickWindow* window, TextFitResult& result, const QSet<QString>& mayElide = {})
{
    CheckTextsFit(window->contentItem(), result, mayElide);
}

// The views below `root` that scroll up and down, outermost only: a walk at
// each of their scroll positions sees what lies below the fold.
inline QList<QQuickItem*> VerticalScrollViews(QQuickItem* root)
{
    QList<QQuickItem*> found;
    if (!root->isVisible())
        return found;
    if (root->inherits("QQuickFlickable") && root->property("contentHeight").toDouble() > root->height() + detail::FitSlack) {
        found << root;
        return found;
    }
    for (QQuickItem* child : root->childItems())
        found << VerticalScrollViews(child);
    return found;
}

} // namespace TestSupport
