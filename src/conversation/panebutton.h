#pragma once

#include <QAbstractButton>
#include <QPixmap>

// The small picture button of a remote pane (close, disconnect): 20 x 19 pixels, a picture on
// a raised grey face, in four states drawn in code: normal, pressed, focused and disabled.
class PaneButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Picture { Cross, CutLine };
    enum class State { Normal, Pressed, Focused, Disabled };

    static constexpr int kWidth = 20;
    static constexpr int kHeight = 19;

    PaneButton(Picture picture, int id, const QString& caption, const QString& toolTip,
               QWidget* parent);

    // The state the button shows now; pressed wins over focused.
    State CurrentState() const;

    // The picture of one state; made once per picture and state.
    static QPixmap StatePicture(Picture picture, State state);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Picture picture;
};
