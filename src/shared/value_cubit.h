#pragma once

// A holder of one value with a single operation, set(value), which publishes the
// new value when it differs from the current one. Closed holders publish nothing.
//
//     ValueCubit<VeltrixSettings> draft(initial);
//     QObject::connect(&draft, &ValueCubitBase::changed, view, [&] { view->render(draft.value()); });
//     draft.set(edited);

#include <QObject>

#include <utility>

namespace veltrix::ui {

class ValueCubitBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isClosed() const { return m_closed; }
    void close() { m_closed = true; }

Q_SIGNALS:
    void changed();

private:
    bool m_closed = false;
};

template <typename T>
class ValueCubit : public ValueCubitBase {
public:
    explicit ValueCubit(T initial, QObject *parent = nullptr) : ValueCubitBase(parent), m_value(std::move(initial)) { }

    const T &value() const { return m_value; }
    void set(T value)
    {
        if (isClosed() || value == m_value)
            return;
        m_value = std::move(value);
        Q_EMIT changed();
    }

private:
    T m_value;
};

} // namespace veltrix::ui
