#pragma once

#include "core/catalogue/fuzzysearch.h"
#include "core/catalogue/scorer.h"
#include "core/catalogue/searchindex.h"
#include "core/catalogue/textprogress.h"

#include <QString>

#include <vector>

class FuzzySearch::Continuation {
public:
    // The progress of each text of `index` for `scorer`'s query: kept when the query begins with
    // the previous query of the same index, else started afresh.
    std::vector<search::TextProgress>& progressFor(const Index& index, const search::Scorer& scorer) {
        const bool extends =
            m_serial == index.serial() && !m_query.isEmpty() && scorer.query().startsWith(m_query);
        if (!extends) {
            m_serial = index.serial();
            m_progress.assign(index.textCount(), search::TextProgress{});
        }
        m_query = scorer.query();
        return m_progress;
    }

    // Nothing carries over to the next query.
    void forget() {
        m_serial = 0;
        m_query.clear();
        m_progress.clear();
    }

private:
    quint64 m_serial = 0;
    QString m_query;
    std::vector<search::TextProgress> m_progress;
};
