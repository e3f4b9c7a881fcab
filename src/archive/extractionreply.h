#pragma once

#include <QString>

#include <variant>

// Replies of an extraction worker, sent in this order: zero or more progress fractions (entries
// done ÷ entries in the archive; the last one exactly 1.0), then either ExtractionDone or an
// ExtractionFailure. Nothing follows the done or the failure.
struct ExtractionDone {};

struct ExtractionFailure {
    QString message;
    QString stackTrace;
};

using ExtractionReply = std::variant<double, ExtractionDone, ExtractionFailure>;
