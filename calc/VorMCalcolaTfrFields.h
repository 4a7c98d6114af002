// Field lookups of the computation kept for many rows (internal to the computation module).
#pragma once

#include "EmClientDataSet.h"

#include <QLatin1String>
#include <QPointer>

#include <array>
#include <memory>

namespace VelmoraCalc {

// Fields of one data set found by name once for many rows: the walk fills hundreds of period
// rows, each with a score of fields. The pointers are kept while the data set is the same object
// on the same rows (a reopened data set has another store); a field the structure lacks is an
// error only when it is used, as asking for it by name would be.
template <int N>
class TFieldCache {
public:
    explicit TFieldCache(const std::array<const char*, N>& names) : m_names(names) {}

    void Bind(const TEmClientDataSet& dataSet) {
        const std::shared_ptr<TEmDataStore> store = dataSet.Store();
        if (m_dataSet.data() == &dataSet && !m_store.expired() && m_store.lock() == store)
            return;
        m_dataSet = const_cast<TEmClientDataSet*>(&dataSet);
        m_store = store;
        for (int i = 0; i < N; ++i)
            m_fields[size_t(i)] = dataSet.FindField(QLatin1String(m_names[size_t(i)]));
    }
    TEmField& operator[](int i) const {
        TEmField* field = m_fields[size_t(i)];
        if (field == nullptr)
            return *m_dataSet->FieldByName(QLatin1String(m_names[size_t(i)]));  // throws naming it
        return *field;
    }

private:
    std::array<const char*, N> m_names;
    QPointer<TEmClientDataSet> m_dataSet;
    std::weak_ptr<TEmDataStore> m_store;
    std::array<TEmField*, N> m_fields{};
};

}  // namespace VelmoraCalc
