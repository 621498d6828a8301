// Smart pointers that narrow a node to one of its interfaces. They do not own the node (the
// node map does); assigning a node of another kind leaves the pointer empty.
#pragma once

#include <GenApi/Interfaces.h>

namespace GenApi {

template <class T, class B = IBase>
class CPointer {
 public:
  CPointer() = default;
  // dynamic_cast yields nullptr when base is null or the object lacks T. So assigning a float node
  // to a CIntegerPtr leaves IsValid() false instead of raising.
  CPointer(B* base) : target_(dynamic_cast<T*>(base)) {}
  template <class Other>
  CPointer(Other* other) : target_(dynamic_cast<T*>(other)) {}
  // Cross-casts through the object's full type. A CNodePtr to a node that also implements IInteger
  // gives a valid CIntegerPtr.
  template <class OtherT, class OtherB>
  CPointer(const CPointer<OtherT, OtherB>& other) : target_(dynamic_cast<T*>(other.Get())) {}

  CPointer& operator=(B* base) {
    target_ = dynamic_cast<T*>(base);
    return *this;
  }
  template <class Other>
  CPointer& operator=(Other* other) {
    target_ = dynamic_cast<T*>(other);
    return *this;
  }

  bool IsValid() const { return target_ != nullptr; }
  operator bool() const { return IsValid(); }
  T* Get() const { return target_; }
  // The implicit conversion hands out the raw pointer, null included, without the check that
  // operator-> makes.
  operator T*() const { return target_; }

  // Dereferencing an empty pointer raises LogicalErrorException.
  T* operator->() const { return Checked(); }
  T& operator*() const { return *Checked(); }

  // Clears only this pointer; the node belongs to the node map and is not deleted.
  void Release() { target_ = nullptr; }

 private:
  T* Checked() const {
    if (!target_)
      throw GenICam::LogicalErrorException("NULL pointer dereferenced", __FILE__, __LINE__);
    return target_;
  }

  T* target_ = nullptr;
};

template <class T1, class B1, class T2, class B2>
bool operator==(const CPointer<T1, B1>& a, const CPointer<T2, B2>& b) {
  // Compares through IBase because every node interface inherits IBase virtually. Two pointers of
  // different interface types to one node differ in address but reach the same IBase. Two empty
  // pointers compare equal.
  return dynamic_cast<const IBase*>(a.Get()) == dynamic_cast<const IBase*>(b.Get());
}
template <class T1, class B1, class T2, class B2>
bool operator!=(const CPointer<T1, B1>& a, const CPointer<T2, B2>& b) {
  return !(a == b);
}

using CBasePtr = CPointer<IBase>;
using CNodePtr = CPointer<INode>;
using CValuePtr = CPointer<IValue>;
using CIntegerPtr = CPointer<IInteger>;
using CFloatPtr = CPointer<IFloat>;
using CBooleanPtr = CPointer<IBoolean>;
using CCommandPtr = CPointer<ICommand>;
using CStringPtr = CPointer<IString>;
using CEnumerationPtr = CPointer<IEnumeration>;
using CEnumEntryPtr = CPointer<IEnumEntry>;
using CCategoryPtr = CPointer<ICategory>;
using CSelectorPtr = CPointer<ISelector>;
using CRegisterPtr = CPointer<IRegister>;
using CPortPtr = CPointer<IPort>;
using CNodeMapPtr = CPointer<INodeMap, INodeMap>;

}  // namespace GenApi
