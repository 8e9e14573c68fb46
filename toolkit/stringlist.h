#pragma once
// The toolkit's ordered list of texts, with the one-line comma text form.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class TStringList {
public:
    TStringList() = default;
    TStringList(std::initializer_list<std::string> items) : FItems(items) {}

    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& operator[](int i) const { return FItems.at(static_cast<size_t>(i)); }
    std::string& operator[](int i) { return FItems.at(static_cast<size_t>(i)); }
    const std::string& Strings(int i) const { return (*this)[i]; }

    int Add(const std::string& s);
    void Insert(int index, const std::string& s);
    void Delete(int index);
    void Clear();
    void Assign(const TStringList& other);
    int IndexOf(const std::string& s) const;  // exact match, -1 when absent

    // Comma text: quoted items for blanks, control characters, quotes and commas.
    std::string CommaText() const;
    void SetCommaText(const std::string& text);

    // Lines joined with CR LF after each line; setting splits at CR, LF or CR LF.
    std::string Text() const;
    void SetText(const std::string& text);

    const std::vector<std::string>& Items() const { return FItems; }
    bool operator==(const TStringList& o) const { return FItems == o.FItems; }

    // Called after every change (memo lines, combo items and radio items notify their control).
    std::function<void()> OnChange;

private:
    void Changed() { if (OnChange) OnChange(); }
    std::vector<std::string> FItems;
};
