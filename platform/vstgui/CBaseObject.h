#pragma once

#include <cstdint>
#include <cstring>

// Reference-counted base of the kit's objects: created with one reference, deleted when the last is forgotten.
class CBaseObject
{
  public:
    CBaseObject() = default;
    virtual ~CBaseObject() = default;
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    void remember() { ++references; }
    void forget()
    {
        if (--references <= 0)
            delete this;
    }
    int32_t getNbReference() const { return references; }

    // Class-name test; each kit class answers its own name.
    virtual bool isTypeOf(const char* name) const { return name && std::strcmp(name, "CBaseObject") == 0; }

  private:
    int32_t references = 1;
};
