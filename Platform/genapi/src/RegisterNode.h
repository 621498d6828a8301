// What every register kind shares: the address (<Address>, <pAddress>, an address
// <IntSwissKnife>, <pIndex> with Offset or pOffset), the length, the access mode, the port,
// byte order and the cache of the bytes read last. Offers IRegister.
#pragma once

#include "FormulaScope.h"
#include "Node.h"
#include "ValueSource.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace GenApi::impl {

class Port;

class RegisterNode : public Node, public virtual IRegister {
 public:
  using Node::Node;
  ~RegisterNode() override;

  EInterfaceType GetPrincipalInterfaceType() const override { return intfIRegister; }

  // IRegister: whole-register access; Length must equal the register's length.
  void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) override;
  void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false,
           bool IgnoreCache = false) override;
  int64_t GetLength() override;
  int64_t GetAddress() override;

  // IValue: the bytes as hexadecimal text ("0x" and two digits per byte in address order).
  INode* GetNode() override { return this; }
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
  void FromString(const gcstring& ValueStr, bool Verify = true) override;
  bool IsValueCacheValid() const override;

  // Model internals.
  bool HoldsCache() const override { return true; }
  bool CacheIsValid() const override { return cacheValid_; }
  void DropCache() override { cacheValid_ = false; }
  void DropCacheOverlapping(int64_t address, int64_t length);
  void Finish() override;

  int64_t Address();
  int64_t Length();
  // The register's bytes, from the cache when it is valid, allowed and of this address.
  const std::vector<uint8_t>& ReadBytes(bool ignoreCache);
  // Writes the whole register and updates or drops the cache by the caching mode.
  void WriteBytes(const std::vector<uint8_t>& bytes);

 protected:
  bool ConfigureProperty(const PropertyDescription& property) override;
  void ConfigureChild(const NodeDescription& child) override;
  void CheckConfiguration() override;
  EAccessMode BaseAccessMode() const override;

  EEndianess endianess_ = LittleEndian;
  ESign sign_ = _UndefinedSign;

 private:
  // <pIndex>: adds index * offset to the address; without Offset or pOffset the offset is
  // the register's length, so that the index counts whole registers.
  struct IndexPart {
    Node* index = nullptr;
    std::optional<int64_t> offset;
    Node* offsetLink = nullptr;
  };
  struct AddressFormula {
    std::unique_ptr<FormulaScope> scope;
    Formula formula;
  };

  std::vector<int64_t> addresses_;
  std::deque<Node*> addressLinks_;  // a deque keeps the slots' addresses for pending links
  std::deque<IndexPart> indexes_;
  std::vector<AddressFormula> addressFormulas_;
  ValueSource<int64_t> length_;
  EAccessMode accessMode_ = RO;
  Node* port_ = nullptr;

  std::vector<uint8_t> cache_;
  int64_t cacheAddress_ = 0;
  bool cacheValid_ = false;
};

// Integer value of `length` (1 to 8) bytes in the given order, sign-extended when signed.
int64_t BytesToInteger(const uint8_t* bytes, size_t length, EEndianess endianess, bool isSigned);
// The `length` low bytes of value in the given order.
void IntegerToBytes(int64_t value, uint8_t* bytes, size_t length, EEndianess endianess);

}  // namespace GenApi::impl
