// The abstract interfaces of the node map. A node object implements INode, ISelector and the
// value interface of its kind; callers reach the kind through a dynamic cast (see Pointer.h).
// Every operation may raise a GenICam::GenericException (see GCBase/GCException.h).
#pragma once

#include <GCBase/GCException.h>
#include <GenApi/Types.h>

#include <cstdint>

namespace GenApi {

struct INodeMap;

// The root of every interface: the node's (or port's) current access mode.
struct GENICAM_API IBase {
  virtual EAccessMode GetAccessMode() const = 0;
  virtual ~IBase() = default;
};

// A register port: the device's memory, implemented by the application.
struct GENICAM_API IPort : virtual IBase {
  // Fills pBuffer with Length bytes read from the device at Address.
  virtual void Read(void* pBuffer, int64_t Address, int64_t Length) = 0;
  // Writes Length bytes from pBuffer to the device at Address.
  virtual void Write(const void* pBuffer, int64_t Address, int64_t Length) = 0;
};

// Properties and relations common to every node.
struct GENICAM_API INode : virtual IBase {
  // The node's name; FullQualified prefixes the name space ("Std::" or "Cust::").
  virtual gcstring GetName(bool FullQualified = false) const = 0;
  virtual gcstring GetDisplayName() const = 0;
  virtual gcstring GetToolTip() const = 0;
  virtual gcstring GetDescription() const = 0;
  virtual EVisibility GetVisibility() const = 0;
  virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
  // Nodes related to this one by the given link type, in description order.
  virtual void GetChildren(NodeList_t& Children, ELinkType LinkType = ctReadingChildren) const = 0;
  virtual void GetParents(NodeList_t& Parents) const = 0;
  // True for nodes listed as features of a category.
  virtual bool IsFeature() const = 0;
  virtual ECachingMode GetCachingMode() const = 0;
  // Polling period in ms, -1 when the node is not polled.
  virtual int64_t GetPollingTime() const = 0;
  // The node named by pAlias / pCastAlias, or nullptr.
  virtual INode* GetAlias() const = 0;
  virtual INode* GetCastAlias() const = 0;
  // Drops the node's cached value and those of the nodes depending on it.
  virtual void InvalidateNode() = 0;
  virtual INodeMap* GetNodeMap() const = 0;
  virtual gcstring GetDeviceName() const = 0;
};

// A node that holds a value readable and writable as text.
struct GENICAM_API IValue : virtual IBase {
  virtual INode* GetNode() = 0;
  // The value as text; Verify checks the value against the node's range.
  virtual gcstring ToString(bool Verify = false, bool IgnoreCache = false) = 0;
  virtual void FromString(const gcstring& ValueStr, bool Verify = true) = 0;
  // True while the node's cached value may be used without reading the device.
  virtual bool IsValueCacheValid() const = 0;
};

struct GENICAM_API IInteger : virtual IValue {
  // Writes Value. The access mode (implemented, available, locked), range and increment are
  // always checked; Verify also checks the device's error indicator after the write.
  virtual void SetValue(int64_t Value, bool Verify = true) = 0;
  virtual int64_t GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
  virtual int64_t GetMin() = 0;
  virtual int64_t GetMax() = 0;
  virtual int64_t GetInc() = 0;
  virtual ERepresentation GetRepresentation() = 0;
  virtual gcstring GetUnit() const = 0;
  IInteger& operator=(int64_t Value) {
    SetValue(Value);
    return *this;
  }
  int64_t operator()() { return GetValue(); }
  int64_t operator*() { return GetValue(); }
};

struct GENICAM_API IFloat : virtual IValue {
  virtual void SetValue(double Value, bool Verify = true) = 0;
  virtual double GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
  virtual double GetMin() = 0;
  virtual double GetMax() = 0;
  virtual bool HasInc() = 0;
  virtual double GetInc() = 0;
  virtual ERepresentation GetRepresentation() = 0;
  virtual gcstring GetUnit() const = 0;
  virtual EDisplayNotation GetDisplayNotation() const = 0;
  virtual int64_t GetDisplayPrecision() const = 0;
  IFloat& operator=(double Value) {
    SetValue(Value);
    return *this;
  }
  double operator()() { return GetValue(); }
  double operator*() { return GetValue(); }
};

struct GENICAM_API IBoolean : virtual IValue {
  virtual void SetValue(bool Value, bool Verify = true) = 0;
  virtual bool GetValue(bool Verify = false, bool IgnoreCache = false) const = 0;
  IBoolean& operator=(bool Value) {
    SetValue(Value);
    return *this;
  }
  bool operator()() const { return GetValue(); }
};

struct GENICAM_API ICommand : virtual IValue {
  // Writes the command value to the device.
  virtual void Execute(bool Verify = true) = 0;
  // True when the device reports the command finished (always true for a command whose
  // value cannot be read back).
  virtual bool IsDone(bool Verify = true) = 0;
  void operator()() { Execute(); }
};

struct GENICAM_API IString : virtual IValue {
  virtual void SetValue(const gcstring& Value, bool Verify = true) = 0;
  virtual gcstring GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
  // The longest text the node can hold.
  virtual int64_t GetMaxLength() = 0;
  IString& operator=(const gcstring& Value) {
    SetValue(Value);
    return *this;
  }
  gcstring operator()() { return GetValue(); }
};

struct GENICAM_API IEnumEntry : virtual IValue {
  virtual int64_t GetValue() = 0;
  virtual gcstring GetSymbolic() const = 0;
  virtual double GetNumericValue() = 0;
  virtual bool IsSelfClearing() = 0;
};

struct GENICAM_API IEnumeration : virtual IValue {
  // Symbolic names of the entries that are currently available.
  virtual void GetSymbolics(StringList_t& Symbolics) = 0;
  // All entry nodes, in description order.
  virtual void GetEntries(NodeList_t& Entries) = 0;
  virtual void SetIntValue(int64_t Value, bool Verify = true) = 0;
  virtual int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) = 0;
  // The entry of the current value, or nullptr when the value matches no entry.
  virtual IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) = 0;
  // The entry with this symbolic name, or nullptr.
  virtual IEnumEntry* GetEntryByName(const gcstring& Symbolic) = 0;
  // The entry with this integer value, or nullptr.
  virtual IEnumEntry* GetEntry(int64_t IntValue) = 0;
  // Sets the entry with this symbolic name; an unknown name raises InvalidArgumentException.
  IEnumeration& operator=(const gcstring& Symbolic) {
    FromString(Symbolic);
    return *this;
  }
};

struct GENICAM_API ICategory : virtual IValue {
  virtual void GetFeatures(FeatureList_t& Features) = 0;
};

// Selector relations: a selector's value chooses which instance its selected features show.
struct GENICAM_API ISelector : virtual IBase {
  virtual bool IsSelector() const = 0;
  virtual void GetSelectedFeatures(FeatureList_t& Features) const = 0;
  virtual void GetSelectingFeatures(FeatureList_t& Features) const = 0;
};

// A block of device memory read and written as bytes.
struct GENICAM_API IRegister : virtual IValue {
  virtual void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) = 0;
  virtual void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false,
                   bool IgnoreCache = false) = 0;
  virtual int64_t GetLength() = 0;
  virtual int64_t GetAddress() = 0;
};

// The set of nodes built from one description. One lock guards each node map: every
// operation on the map or on one of its nodes holds it, so a node map may be used from
// several threads at once.
struct GENICAM_API INodeMap {
  virtual ~INodeMap() = default;
  virtual void GetNodes(NodeList_t& Nodes) const = 0;
  // The node of this name, or nullptr.
  virtual INode* GetNode(const gcstring& Name) const = 0;
  virtual void InvalidateNodes() const = 0;
  // Attaches a port to the port node of this name; false when there is no such port node.
  virtual bool Connect(IPort* pPort, const gcstring& PortName) const = 0;
  // Attaches a port to the port node named "Device".
  virtual bool Connect(IPort* pPort) const = 0;
  virtual gcstring GetDeviceName() = 0;
  // Tells the map that ElapsedTime ms have passed; polled nodes whose polling time has run
  // out are invalidated.
  virtual void Poll(int64_t ElapsedTime) = 0;
  virtual uint32_t GetNumNodes() const = 0;
};

}  // namespace GenApi
