import QtQuick
import Velto

// A text whose digits all take the widest digit's advance, so a ticking figure keeps its width
// and a centred clock does not shift every second.
Row {
    id: tabular
    property string text
    property font font: Theme.clock
    property color color: Theme.secondaryText
    readonly property real digitWidth: {
        let widest = 0
        for (const digit of "0123456789") widest = Math.max(widest, metrics.advanceWidth(digit))
        return Math.ceil(widest)
    }
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics { id: metrics; font: tabular.font }
    Repeater {
        model: tabular.text.length
        VeltoText {
            readonly property string character: tabular.text.charAt(index)
            text: character
            font: tabular.font
            color: tabular.color
            width: character >= "0" && character <= "9" ? tabular.digitWidth : implicitWidth
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
