pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Pelagon

// The server search box: typing filters the list and offers the matching
// servers as suggestions; Enter or a suggestion selects a server.
TextField {
    id: searchBox
    objectName: "ServerSearchBox"

    required property ServerListViewModel viewModel

    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    // Submit rule: exact name ignoring case, then the first that contains it.
    function submitSearch(text) {
        if (!viewModel)
            return
        const index = ViewRules.submitMatch(viewModel.serverNames(), text)
        if (index >= 0)
            setTextQuietly(viewModel.selectServerAt(index))
    }
    function chooseSuggestion(index) {
        if (!viewModel || index < 0)
            return
        // Only the box shows the full name; the query stays what was typed.
        setTextQuietly(viewModel.selectSuggestion(index))
        suggestionPopup.close()
    }
    placeholderText: Texts.get("ServerList_SearchPlaceholder")
    color: ThemeHelper.text
    placeholderTextColor: ThemeHelper.subtleText
    property bool quiet: false
    // The suggestions live in the view model (SearchSuggestions); a new
    // answer starts with none of them highlighted.
    function updateSuggestions(query) {
        if (!searchBox.viewModel)
            return
        const count = searchBox.viewModel.updateSearchSuggestions(query)
        suggestionView.currentIndex = -1
        suggestionView.positionViewAtBeginning()
        if (count > 0)
            suggestionPopup.open()
        else
            suggestionPopup.close()
    }
    function setTextQuietly(value) {
        quiet = true
        text = value
        quiet = false
    }
    onTextEdited: {
        if (quiet || !searchBox.viewModel)
            return
        const query = ViewRules.searchQueryFromText(text)
        searchBox.viewModel.SearchQuery = query
        updateSuggestions(query)
    }
    onAccepted: {
        if (suggestionPopup.opened && suggestionView.currentIndex >= 0) {
            searchBox.chooseSuggestion(suggestionView.currentIndex)
            return
        }
        suggestionPopup.close()
        searchBox.submitSearch(text)
    }
    Keys.onDownPressed: {
        if (suggestionPopup.opened)
            suggestionView.incrementCurrentIndex()
    }
    Keys.onUpPressed: {
        if (suggestionPopup.opened)
            suggestionView.decrementCurrentIndex()
    }
    Keys.onEscapePressed: suggestionPopup.close()

    Popup {
        id: suggestionPopup
        objectName: "SuggestionPopup"
        y: searchBox.height
        width: searchBox.width
        height: Math.min(suggestionView.contentHeight + 2, 240)
        padding: 1
        background: Rectangle { color: ThemeHelper.surface; border.color: ThemeHelper.border; radius: 4 }
        onOpened: suggestionView.currentIndex = -1
        ListView {
            id: suggestionView
            objectName: "SuggestionList"
            anchors.fill: parent
            clip: true
            model: searchBox.viewModel ? searchBox.viewModel.SearchSuggestions : null
            // Kept from one keystroke to the next: a new answer refreshes them in place.
            delegate: Rectangle {
                id: suggestion
                required property var model
                required property int index
                readonly property bool current: ListView.isCurrentItem
                width: ListView.view ? ListView.view.width : 0
                height: 30
                color: current ? searchBox.withAlpha(ThemeHelper.accent, ThemeHelper.dark ? 0.35 : 0.18)
                               : (suggestionHover.hovered ? ThemeHelper.windowAlt : "transparent")
                Text {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    text: ViewRules.oneLine(suggestion.model.Name)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: Text.AlignLeft
                    color: ThemeHelper.text
                }
                HoverHandler { id: suggestionHover }
                TapHandler { onTapped: searchBox.chooseSuggestion(suggestion.index) }
            }
        }
    }
}
