/*
 * Ties rows of a property grid to the caller's int and double variables, and carries expansion and
 * selection across a rebuild of the grid. Adding a row shows the variable's current value and
 * stores its address in mBindings; ReadRow later copies the edited value back. A rebuild runs as
 * BeginRebuild, adding the rows again, then EndRebuild. The variables must stay alive as long as
 * their rows are bound.
 */
#include "ui/calibration/CalibrationGridRows.h"

#include "ui/widgets/CZelPropertyGrid.h"

#include <algorithm>
#include <cmath>
#include <functional>

CZelPropertyGridItem* CalibrationGridRows::AddCategory(CZelPropertyGridItem* parent, const QString& caption,
                                                       bool expanded) {
    CZelPropertyGridItem* item = mGrid->AddCategory(caption, parent);
    item->SetExpanded(expanded);
    return item;
}

CZelPropertyGridItem* CalibrationGridRows::AddChoice(CZelPropertyGridItem* parent, const QString& caption, int* field,
                                                     std::initializer_list<std::pair<const char*, int>> choices) {
    CZelPropertyGridItem* item = mGrid->AddItem(CZelPropertyGridItem::Kind::Choice, caption, parent);
    // The choices go in first, so that the value selected next already has an entry.
    for (const auto& [text, value] : choices) item->AddChoice(QString::fromUtf8(text), value);
    item->SetChoiceValue(*field);
    mBindings[item].integer = field;
    return item;
}

// Equal low and high mean that no range applies; ReadRow then accepts any rounded value.
CZelPropertyGridItem* CalibrationGridRows::AddInteger(CZelPropertyGridItem* parent, const QString& caption,
                                                      int* field, int low, int high) {
    CZelPropertyGridItem* item = mGrid->AddItem(CZelPropertyGridItem::Kind::Number, caption, parent);
    item->SetNumberFormat(QStringLiteral("%d"));
    item->SetNumber(*field);
    mBindings[item] = {field, nullptr, low, high};
    return item;
}

CZelPropertyGridItem* CalibrationGridRows::AddReal(CZelPropertyGridItem* parent, const QString& caption,
                                                   double* field, const char* format) {
    CZelPropertyGridItem* item = mGrid->AddItem(CZelPropertyGridItem::Kind::Number, caption, parent);
    item->SetNumberFormat(QString::fromLatin1(format));
    item->SetNumber(*field);
    mBindings[item].real = field;
    return item;
}

// Rows without a binding, such as categories, are ignored. An integer field serves both choice and
// number rows, so the row's kind decides how it is read.
void CalibrationGridRows::ReadRow(CZelPropertyGridItem* row) {
    const auto found = mBindings.find(row);
    if (found == mBindings.end()) return;
    Binding& binding = found->second;
    if (binding.real) {
        *binding.real = row->Number();
    } else if (binding.integer && row->GetKind() == CZelPropertyGridItem::Kind::Choice) {
        *binding.integer = row->ChoiceValue();
    } else if (binding.integer) {
        // Rounds to the nearest integer, halves away from zero. With a range of 1 to 10, an entry
        // of 12.6 becomes 13 and is then clamped to 10.
        int value = static_cast<int>(std::lround(row->Number()));
        // A slider keeps the value within its range.
        if (binding.low != binding.high) value = std::clamp(value, binding.low, binding.high);
        *binding.integer = value;
        // Writes the rounded and clamped value back, so the grid shows what was stored.
        row->SetNumber(value);
    }
}

// State has to be collected before RemoveAll, while the rows still exist. The bindings are keyed
// by row pointers and are dropped with the rows. mExpanded is not cleared, so a category left out
// of one rebuild gets its old state back when it returns.
void CalibrationGridRows::BeginRebuild() {
    std::function<void(const CZelPropertyGridItem&, const QString&)> remember =
        [&](const CZelPropertyGridItem& parent, const QString& path) {
            for (int i = 0; i < parent.ChildCount(); ++i) {
                const CZelPropertyGridItem* child = parent.Child(i);
                // The key is the path of captions, such as "/A/B", because row pointers do not
                // survive the rebuild. Siblings with the same caption share one key, and the last
                // one visited sets it.
                const QString key = path + QLatin1Char('/') + child->Caption();
                if (child->HasChildren()) mExpanded[key] = child->IsExpanded();
                remember(*child, key);
            }
        };
    remember(mGrid->Root(), QString());
    const CZelPropertyGridItem* selected = mGrid->SelectedItem();
    mSelected = selected ? selected->Caption() : QString();
    mGrid->RemoveAll();
    mBindings.clear();
}

// Reapplies the remembered expansion to the new rows. The row passed as keep retains the state it
// was built with, though its descendants are still restored; null exempts no row.
void CalibrationGridRows::EndRebuild(const CZelPropertyGridItem* keep) {
    std::function<void(CZelPropertyGridItem&, const QString&)> restore = [&](CZelPropertyGridItem& parent,
                                                                            const QString& path) {
        for (int i = 0; i < parent.ChildCount(); ++i) {
            CZelPropertyGridItem* child = parent.Child(i);
            const QString key = path + QLatin1Char('/') + child->Caption();
            if (child != keep && child->HasChildren()) {
                const auto known = mExpanded.find(key);
                // A path not seen before keeps the expansion chosen when the row was added.
                if (known != mExpanded.end()) child->SetExpanded(known->second);
            }
            restore(*child, key);
        }
    };
    // The cast only serves the shared recursive signature: the function changes children and never
    // the root itself.
    restore(const_cast<CZelPropertyGridItem&>(mGrid->Root()), QString());
    mGrid->SetDividerRatio(0.55);
    mGrid->Refresh();
    // An empty caption stands for no selection, and the grid's selection is then left alone.
    if (!mSelected.isEmpty()) mGrid->SelectItem(Row(mSelected));
}

// Searches depth first and returns the first match: a row nested under the first category wins
// over a later top-level row with the same caption. Null when no row matches.
CZelPropertyGridItem* CalibrationGridRows::Row(const QString& caption) const {
    std::function<CZelPropertyGridItem*(const CZelPropertyGridItem&)> find =
        [&](const CZelPropertyGridItem& parent) -> CZelPropertyGridItem* {
        for (int i = 0; i < parent.ChildCount(); ++i) {
            CZelPropertyGridItem* child = parent.Child(i);
            if (child->Caption() == caption) return child;
            if (CZelPropertyGridItem* found = find(*child)) return found;
        }
        return nullptr;
    };
    return find(mGrid->Root());
}
