/*
 * Inline constants give all including sources one shared string per key.
 */
#pragma once

namespace PreferenceKeys {
inline const QString shelfOrder = u"shelf_order"_s;
inline const QString shelfSort = u"shelf_order"_s;
inline const QString shelfWidth = u"shelf_width"_s;
} // namespace PreferenceKeys
