/*
 * Paints an antialiased red disc filling the widget's fixed square, without a pen so that no
 * outline is added, and names it "Recording" for screen readers.
 */
#include "UI/Components/RecordingDot.h"

#include "UI/ThemeColors.h"

#include <QPainter>

RecordingDot::RecordingDot(int diameter, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("recordingDot"));
    setAccessibleName(QStringLiteral("Recording"));
    setFixedSize(diameter, diameter);
}

void RecordingDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeColors::systemRed());
    painter.drawEllipse(rect());
}
