#pragma once

// QCOMPARE of two JSON values prints them as JSON text when they differ. Without this QtTest
// looks for a QDebug operator, and the JSON type's catch-all constructor makes that look fail
// to compile against Qt's Windows headers.

#include <QtTest>

#include <nlohmann/json.hpp>

namespace QTest {
template <>
inline char* toString(const nlohmann::json& value) {
    return qstrdup(value.dump().c_str());
}
template <>
inline char* toString(const nlohmann::ordered_json& value) {
    return qstrdup(value.dump().c_str());
}
} // namespace QTest
