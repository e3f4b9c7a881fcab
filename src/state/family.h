#pragma once

#include "state/container.h"

#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace state {

template <typename F> struct ComputeTraits;
template <typename R, typename A> struct ComputeTraits<std::function<R(A)>> {
    using Result = R;
    using Argument = A;
};

// One cell per key, created at first use and kept as long as the container. P is the kind of
// cell (Provider<T>, FutureProvider<T>, NotifierProvider<N>, ...); the computation receives the
// key after the Ref.
template <typename P, typename Key, typename Hash = std::hash<Key>, typename Equal = std::equal_to<Key>>
class Family {
public:
    using Element = typename P::Element;
    using Traits = ComputeTraits<typename P::Compute>;
    using Compute = std::function<typename Traits::Result(typename Traits::Argument, const Key&)>;

    // A family member: the handle of the cell for one key.
    class Member {
    public:
        Member(const Family& family, Key key)
            : m_family(&family)
            , m_key(std::move(key)) {}
        Element& element(Container& container) const { return m_family->element(container, m_key); }
        const Key& key() const { return m_key; }

    private:
        const Family* m_family;
        Key m_key;
    };

    Family(QString name, Compute compute)
        : m_name(std::move(name))
        , m_compute(std::move(compute)) {}
    Family(const Family&) = delete;
    Family& operator=(const Family&) = delete;

    Member operator()(Key key) const { return Member(*this, std::move(key)); }

    Element& element(Container& container, const Key& key) const {
        auto& store = container.familyStore<Store>(this);
        auto it = store.elements.find(key);
        if (it == store.elements.end()) {
            typename P::Compute bound = [compute = m_compute, key](typename Traits::Argument ref) {
                return compute(ref, key);
            };
            it = store.elements.emplace(key, std::make_unique<Element>(container, m_name, std::move(bound)))
                     .first;
        }
        return *it->second;
    }

    // Invalidates the cell of every key for which `matches(key)` holds.
    template <typename Predicate> void invalidateWhere(Container& container, Predicate matches) const {
        auto& store = container.familyStore<Store>(this);
        // Collected first: a cell that recomputes at once may add cells to the family.
        std::vector<Element*> chosen;
        for (const auto& [key, element] : store.elements) {
            if (matches(key))
                chosen.push_back(element.get());
        }
        for (Element* element : chosen)
            element->invalidate();
    }

    // How many keys have a cell in `container`.
    std::size_t size(Container& container) const {
        return container.familyStore<Store>(this).elements.size();
    }

private:
    struct Store : FamilyStoreBase {
        std::unordered_map<Key, std::unique_ptr<Element>, Hash, Equal> elements;
    };

    QString m_name;
    Compute m_compute;
};

} // namespace state
