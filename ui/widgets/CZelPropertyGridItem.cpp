/*
 * Converts a row's stored value to the text shown and back, and works out the row's place in the
 * tree. The kind decides which field ValueText and SetValueText use, so their two switches must
 * stay in step. Row and Indent go by mParent, which the root lacks.
 */
#include "ui/widgets/CZelPropertyGridItem.h"

#include <algorithm>

CZelPropertyGridItem::CZelPropertyGridItem(Kind kind, QString caption) : mKind(kind), mCaption(std::move(caption)) {}

CZelPropertyGridItem::~CZelPropertyGridItem() = default;

QString CZelPropertyGridItem::ValueText() const {
    switch (mKind) {
        case Kind::Category: return {};
        case Kind::Number: {
            // asprintf cannot check its argument, so the format must hold one conversion; its last
            // character decides whether an int is passed. "%d" shows 2.7 as 2.
            const QByteArray format = mNumberFormat.toLatin1();
            // Integer formats get an int, every other format the double.
            if (format.endsWith('d') || format.endsWith('i')) return QString::asprintf(format.constData(), int(mNumber));
            return QString::asprintf(format.constData(), mNumber);
        }
        case Kind::Choice: {
            const auto it = std::find_if(mChoices.begin(), mChoices.end(),
                                         [this](const Choice& c) { return c.value == mChoiceValue; });
            return it == mChoices.end() ? QString() : it->text;
        }
        case Kind::Check: return mChecked ? QStringLiteral("True") : QStringLiteral("False");
        default: return mText;
    }
}

void CZelPropertyGridItem::SetValueText(const QString& text) {
    switch (mKind) {
        case Kind::Number: {
            bool ok = false;
            // Text that is no number leaves the old value. The decimal sign is a point whatever
            // the locale.
            const double value = text.trimmed().toDouble(&ok);
            if (ok) mNumber = value;
            break;
        }
        case Kind::Choice:
            // Unknown text keeps the old choice; where two choices share a text, the later one
            // wins.
            for (const Choice& c : mChoices) {
                if (c.text == text) mChoiceValue = c.value;
            }
            break;
        case Kind::Check: mChecked = text == QStringLiteral("True"); break;
        case Kind::Category: break;
        default: mText = text; break;
    }
}

void CZelPropertyGridItem::SetNumber(double value) { mNumber = value; }

CZelPropertyGridItem* CZelPropertyGridItem::Child(int row) const {
    return row >= 0 && row < ChildCount() ? mChildren[static_cast<size_t>(row)].get() : nullptr;
}

int CZelPropertyGridItem::Row() const {
    if (!mParent) return -1;
    const auto& siblings = mParent->mChildren;
    const auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    return static_cast<int>(it - siblings.begin());
}

int CZelPropertyGridItem::Indent() const {
    int indent = 0;
    // The root is not counted: a top-level row gets 0, a row in a top-level category 1.
    for (const CZelPropertyGridItem* p = mParent; p && p->mParent; p = p->mParent) ++indent;
    return indent;
}
