import QtQuick

// The app's Text: plain, whatever it is given. The service's words (failures, tariff names,
// replies, payment options) would otherwise be read as HTML, and an image in them fetched from
// wherever it names, outside the tunnel.
Text { textFormat: Text.PlainText }
