#pragma once
// A drop-down list of stored names (news servers, newsgroups), which may be as long as a host
// name's 255 characters. Its size never follows the names: it asks for room for a few words and
// takes what its layout gives it; the name shown is elided in the middle when it is longer than
// the box, and whole in the box's tooltip and in the list that drops down. UI thread only.

#include <QComboBox>

class CNameComboBox : public QComboBox
{
    Q_OBJECT
public:
    // The characters the box asks room for, whatever its names.
    static constexpr int kShownCharacters = 24;

    explicit CNameComboBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
