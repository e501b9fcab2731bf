#pragma once

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>

class TableItem;

// Common base of the editors placed into a cell: no parent until the table
// takes it, the neutral locale, no tracking, no focus of its own, and the
// window's event filter (the keyboard map) installed.
template <typename T> class ItemWidget : public T {
public:
    ItemWidget(QObject *filter, TableItem *owner)
        : item(owner) {
        this->setLocale(QLocale::c());
        this->setMouseTracking(false);
        this->setTabletTracking(false);
        this->setFocusPolicy(Qt::NoFocus);
        this->installEventFilter(filter);
    }

    TableItem *item;
    // Set once the editing code has connected the widget's signals.
    bool connected = false;
};

class ComboBox : public ItemWidget<QComboBox> {
    Q_OBJECT
public:
    ComboBox(QObject *filter, TableItem *item, bool editable);
};

class RealSpinBox : public ItemWidget<QDoubleSpinBox> {
    Q_OBJECT
public:
    RealSpinBox(QObject *filter, TableItem *item, bool editable);
    void stepBy(int steps) override;

signals:
    // After every step of the arrows or step keys; the step itself emits no
    // value change.
    void stepEvent(int steps);
};

class IntSpinBox : public ItemWidget<QSpinBox> {
    Q_OBJECT
public:
    IntSpinBox(QObject *filter, TableItem *item);
    void stepBy(int steps) override;

signals:
    void stepEvent(int steps);
};

class LineEdit : public ItemWidget<QLineEdit> {
    Q_OBJECT
public:
    LineEdit(QObject *filter, TableItem *item);
};

// The single step of a RealSpinBox at a value: 1 below 50, else 1 % of the
// next power of ten in its lower half and 5 % in its upper half.
double realSpinStep(double value);
