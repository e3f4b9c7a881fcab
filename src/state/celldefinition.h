#pragma once

#include "state/container.h"

#include <QString>

#include <memory>

namespace state {

// What every kind of cell declares: a name, a computation and how its element is made in a
// container. A cell is identified by its address, so cells are declared as constants.
template <typename ElementT> class CellDefinition {
public:
    using Element = ElementT;
    using Compute = typename Element::Compute;

    CellDefinition(QString name, Compute compute)
        : m_name(std::move(name))
        , m_compute(std::move(compute)) {}
    CellDefinition(const CellDefinition&) = delete;
    CellDefinition& operator=(const CellDefinition&) = delete;

    const QString& name() const { return m_name; }

    Element& element(Container& container) const {
        return container.elementFor<Element>(
            this, [&] { return std::make_unique<Element>(container, m_name, m_compute); });
    }

    // Replaces the computation in a container created with this override.
    Override overrideWith(Compute compute) const {
        return {this, [name = m_name, compute](Container& container) {
                    return std::make_unique<Element>(container, name, compute);
                }};
    }

private:
    QString m_name;
    Compute m_compute;
};

} // namespace state
