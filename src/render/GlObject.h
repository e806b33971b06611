// One GL object name owned: made by `make` and deleted by `release` while the context
// lives, or by the destructor when still held; `abandon` lets go of it without a GL call,
// for when the context has gone with its window. Moving hands the name on.
#pragma once

class GlObject {
public:
    enum class Kind { texture, framebuffer };

    explicit GlObject(Kind kind) : kind_(kind) {}
    ~GlObject() { release(); }
    GlObject(const GlObject&) = delete;
    GlObject& operator=(const GlObject&) = delete;
    GlObject(GlObject&& other) noexcept : kind_(other.kind_), name_(other.name_) {
        other.name_ = 0;
    }
    GlObject& operator=(GlObject&& other) noexcept;

    // A new name, the one held released first.
    void make();
    void release();
    void abandon() { name_ = 0; }
    unsigned name() const { return name_; }
    explicit operator bool() const { return name_ != 0; }

private:
    Kind kind_;
    unsigned name_ = 0;
};
