#pragma once

// The rows of a calibration dialog's options grid bound to the fields of its
// settings copy: categories, choices, integers with or without a slider range
// and reals; a changed row written back into its field; the expanded state of
// the rows kept across rebuilds by caption path; a row found by caption.
//
// Threads: user-interface thread only.

#include <QString>

#include <initializer_list>
#include <map>
#include <utility>

class CZelPropertyGrid;
class CZelPropertyGridItem;

class CalibrationGridRows {
public:
    explicit CalibrationGridRows(CZelPropertyGrid* grid) : mGrid(grid) {}

    CZelPropertyGridItem* AddCategory(CZelPropertyGridItem* parent, const QString& caption, bool expanded);
    CZelPropertyGridItem* AddChoice(CZelPropertyGridItem* parent, const QString& caption, int* field,
                                    std::initializer_list<std::pair<const char*, int>> choices);
    // low == high: no slider range.
    CZelPropertyGridItem* AddInteger(CZelPropertyGridItem* parent, const QString& caption, int* field, int low,
                                     int high);
    CZelPropertyGridItem* AddReal(CZelPropertyGridItem* parent, const QString& caption, double* field,
                                  const char* format);
    // The row's value into its bound field (a slider's value clamped to its
    // range); an unbound row is left alone.
    void ReadRow(CZelPropertyGridItem* row);

    // Before a rebuild: remembers the expanded state and the selected row's
    // caption, then removes every row and binding.
    void BeginRebuild();
    // After it: rows seen before get their expanded state back (except keep,
    // whose state its own rule sets); the divider at 0.55; the selection back.
    void EndRebuild(const CZelPropertyGridItem* keep);

    // The first row of that caption, or null.
    CZelPropertyGridItem* Row(const QString& caption) const;

private:
    struct Binding {
        int* integer = nullptr;
        double* real = nullptr;
        int low = 0, high = 0;  // equal: no range
    };
    CZelPropertyGrid* mGrid;
    std::map<CZelPropertyGridItem*, Binding> mBindings;
    std::map<QString, bool> mExpanded;
    QString mSelected;
};
