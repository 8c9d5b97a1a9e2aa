import QtQuick
import QtQuick.Controls

// The app's Label: plain, as VeltoText.
Label { textFormat: Text.PlainText }
