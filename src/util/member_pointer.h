#pragma once
// The record and the value type of a pointer to a data member, for tables of a record's fields.

namespace ravlet {

template <typename>
struct MemberTraits;
template <typename R, typename T>
struct MemberTraits<T R::*> {
  using Record = R;
  using Value = T;
};
template <auto Member>
using RecordOf = typename MemberTraits<decltype(Member)>::Record;
template <auto Member>
using ValueOf = typename MemberTraits<decltype(Member)>::Value;

}  // namespace ravlet
