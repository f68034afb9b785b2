// The relationship-graph page: markup, styles and script in one text. The page draws with
// Cytoscape.js ("cytoscape.min.js" beside it under qrc:/graph/) and reaches the app only through
// window.webkit.messageHandlers.vorntSaffelGraph, a shim over the web channel object of that name.
// Texts from the payload (labels, folder titles, types) enter the page only as textContent.
#include "UI/MainWindow/SecondBrainGraphWebView.h"

// The page is one raw string literal that ends only at its HTML delimiter, so the quotes and
// brackets of the markup and script need no escaping, and whatever is written between the
// delimiters becomes page text, comments included. C++ drives the script through functions set on
// window: setSecondBrainGraphAppearance picks the scheme and renderSecondBrainGraph draws a
// payload. The appearance has to come first, because a render copies the chosen palette into the
// element data and the Cytoscape styles; a scheme change alone recolours just the CSS parts, such
// as the panels, and leaves the drawn graph in its old colours.
QString SecondBrainGraphWebView::pageHTML()
{
    // Each render destroys the previous Cytoscape instance, so selection and zoom are lost, while
    // the search text stays and is applied again at the end. The renders counter guards
    // layoutRunning: if layout 1 stops after render 2 began, 1 differs from 2 and the flag stays
    // true. Edge widths are bounded: weight 1 gives 1.15, weight 0 gives 0.7 raised to 0.8, weight
    // 6 gives 3.4 cut to 3.2. A non-hub with fewer than 3 links hides its label until it is
    // highlighted. Without a selected node or the bridge object, post sends nothing.
    return QStringLiteral(R"HTML(<!DOCTYPE html>
<html lang="en" data-scheme="light">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
:root {
  --background: rgba(248, 248, 248, 0.84);
  --panel: rgba(255, 255, 255, 0.88);
  --soft-panel: rgba(118, 118, 128, 0.08);
  --panel-border: rgba(60, 60, 67, 0.16);
  --text: #1d1d1f;
  --muted: rgba(60, 60, 67, 0.68);
  --orange: #e8751a;
  --blue: #4d8fb3;
  --green: #5d9b78;
  --violet: #9b79b8;
  --yellow: #c49a35;
}
:root[data-scheme="dark"] {
  --background: rgba(28, 28, 30, 0.74);
  --panel: rgba(44, 44, 46, 0.84);
  --soft-panel: rgba(255, 255, 255, 0.07);
  --panel-border: rgba(235, 235, 245, 0.14);
  --text: #f2f2f7;
  --muted: rgba(235, 235, 245, 0.62);
}
html, body {
  margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden;
  background: var(--background); color: var(--text);
  font: 12px system-ui, -apple-system, "Segoe UI", "DejaVu Sans", sans-serif;
}
#graph { position: absolute; left: 0; top: 0; right: 0; bottom: 0; }
.panel {
  position: absolute; box-sizing: border-box;
  background: var(--panel); border: 1px solid var(--panel-border); border-radius: 8px;
  backdrop-filter: blur(12px); -webkit-backdrop-filter: blur(12px);
}
#toolbar { left: 12px; top: 12px; display: flex; align-items: center; gap: 6px; padding: 6px; }
#search {
  width: 190px; height: 24px; box-sizing: border-box; border-radius: 6px; padding: 0 8px;
  border: 1px solid var(--panel-border); background: var(--soft-panel); color: var(--text);
  font: inherit; outline: none;
}
button {
  height: 24px; border-radius: 6px; padding: 0 10px; cursor: pointer;
  border: 1px solid var(--panel-border); background: var(--soft-panel); color: var(--text); font: inherit;
}
button:hover { border-color: rgba(232, 117, 26, 0.38); }
#stats { color: var(--muted); font-variant-numeric: tabular-nums; white-space: nowrap; padding: 0 2px; }
#inspector { right: 12px; top: 12px; width: min(300px, calc(100vw - 24px)); padding: 10px; display: none; }
#inspector.visible { display: block; }
#inspectorLabel { font-size: 13px; font-weight: 650; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
#inspectorMeta { color: var(--muted); margin-top: 4px; }
#inspectorActions { display: flex; gap: 8px; margin-top: 8px; }
#openInTab { background: rgba(232, 117, 26, 0.16); border-color: rgba(232, 117, 26, 0.32); }
#legend { left: 12px; bottom: 12px; display: flex; flex-wrap: wrap; gap: 6px 12px; padding: 6px 10px; max-width: calc(100vw - 24px); }
.legendItem { display: inline-flex; align-items: center; gap: 5px; }
.dot { width: 8px; height: 8px; border-radius: 50%; display: inline-block; }
</style>
<script src="qrc:///qtwebchannel/qwebchannel.js"></script>
<script src="cytoscape.min.js"></script>
</head>
<body>
<div id="graph"></div>
<div id="toolbar" class="panel">
  <input id="search" type="text" placeholder="Search pages..." aria-label="Search pages..."
         autocomplete="off" autocorrect="off" autocapitalize="off" spellcheck="false">
  <button id="fit" type="button" aria-label="Fit">Fit</button>
  <button id="clear" type="button" aria-label="Clear">Clear</button>
  <span id="stats"></span>
</div>
<div id="inspector" class="panel" aria-live="polite">
  <div id="inspectorLabel"></div>
  <div id="inspectorMeta"></div>
  <div id="inspectorActions">
    <button id="openInTab" type="button" aria-label="Open in Tab">Open in Tab</button>
    <button id="open" type="button" aria-label="Open">Open</button>
  </div>
</div>
<div id="legend" class="panel">
  <span class="legendItem"><span class="dot" style="background: var(--orange)"></span>Hub</span>
  <span class="legendItem"><span class="dot" style="background: var(--blue)"></span>Person</span>
  <span class="legendItem"><span class="dot" style="background: var(--green)"></span>Company</span>
  <span class="legendItem"><span class="dot" style="background: var(--violet)"></span>Concept</span>
  <span class="legendItem"><span class="dot" style="background: var(--yellow)"></span>Meeting</span>
</div>
<script>
(function () {
  'use strict';
  var palettes = {
    light: {
      hub: '#e8751a', edge: 'rgba(60, 60, 67, 0.22)', border: 'rgba(60, 60, 67, 0.24)', hubBorder: '#b95d14',
      label: '#1d1d1f', labelOutline: '#f8f8f8', focusedBorder: '#ad4f0d', matchedBorder: '#9a741c',
      defaultFill: '#8e8e93',
      types: { meeting_overview: '#b98d28', person: '#4d8fb3', company: '#5d9b78', concept: '#9b79b8' }
    },
    dark: {
      hub: '#e8751a', edge: 'rgba(235, 235, 245, 0.20)', border: 'rgba(235, 235, 245, 0.28)', hubBorder: '#efb27d',
      label: '#f2f2f7', labelOutline: '#1c1c1e', focusedBorder: '#f8d2b2', matchedBorder: '#d8b45a',
      defaultFill: '#8e8e93',
      types: { meeting_overview: '#b99342', person: '#5f9fbd', company: '#6ea983', concept: '#a184bd' }
    }
  };
  var dark = !!(window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches);
  var cy = null;
  var selected = null;
  var layoutRunning = false;
  var renders = 0;
  var search = document.getElementById('search');
  var stats = document.getElementById('stats');
  var inspector = document.getElementById('inspector');
  var inspectorLabel = document.getElementById('inspectorLabel');
  var inspectorMeta = document.getElementById('inspectorMeta');
  var highlightClasses = 'focused neighbor dimmed matched';

  function applyScheme() { document.documentElement.setAttribute('data-scheme', dark ? 'dark' : 'light'); }
  applyScheme();

  // The app tells the page its appearance before every render.
  window.setSecondBrainGraphAppearance = function (isDark) { dark = !!isDark; applyScheme(); };
  window.secondBrainGraphInstance = function () { return cy; };
  window.secondBrainGraphLayoutRunning = function () { return layoutRunning; };

  if (typeof QWebChannel !== 'undefined' && window.qt && window.qt.webChannelTransport) {
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      var target = channel.objects.vorntSaffelGraph;
      if (!target) { return; }
      window.webkit = window.webkit || {};
      window.webkit.messageHandlers = window.webkit.messageHandlers || {};
      window.webkit.messageHandlers.vorntSaffelGraph = { postMessage: function (message) { target.postMessage(message); } };
    });
  }

  function clamp(value, low, high) { return Math.min(Math.max(value, low), high); }
  function typeFill(palette, type) {
    return Object.prototype.hasOwnProperty.call(palette.types, type) ? palette.types[type] : palette.defaultFill;
  }
  function clearHighlights() { if (cy) { cy.elements().removeClass(highlightClasses); } }
  function hideInspector() { inspector.classList.remove('visible'); }
  function showInspector(node) {
    inspectorLabel.textContent = String(node.data('label'));
    inspectorMeta.textContent = node.data('degree') + ' links · ' + node.data('folderTitle') + ' · '
      + String(node.data('type')).replace(/_/g, ' ');
    inspector.classList.add('visible');
  }
  function applySearch() {
    if (!cy) { return; }
    cy.elements().removeClass('matched');
    var query = search.value.trim().toLowerCase();
    if (!query) { return; }
    cy.nodes().forEach(function (node) {
      if (String(node.data('label')).toLowerCase().indexOf(query) !== -1) { node.addClass('matched'); }
    });
  }
  function selectNode(node) {
    clearHighlights();
    var neighbourhood = node.closedNeighborhood();
    cy.elements().not(neighbourhood).addClass('dimmed');
    neighbourhood.addClass('neighbor');
    node.addClass('focused');
    selected = node;
    showInspector(node);
  }
  function post(action) {
    if (!selected) { return; }
    var handlers = window.webkit && window.webkit.messageHandlers;
    var handler = handlers && handlers.vorntSaffelGraph;
    if (!handler) { return; }
    handler.postMessage({ action: action, id: selected.id() });
  }

  search.addEventListener('input', applySearch);
  document.getElementById('fit').addEventListener('click', function () { if (cy) { cy.fit(undefined, 52); } });
  document.getElementById('clear').addEventListener('click', function () {
    search.value = '';
    clearHighlights();
    hideInspector();
    selected = null;
    if (cy) { cy.fit(undefined, 52); }
  });
  document.getElementById('openInTab').addEventListener('click', function () { post('openInNewTab'); });
  document.getElementById('open').addEventListener('click', function () { post('open'); });

  window.renderSecondBrainGraph = function (payload) {
    var palette = dark ? palettes.dark : palettes.light;
    var elements = [];
    var nodeCount = 0;
    var edgeCount = 0;
    (payload.nodes || []).forEach(function (node) {
      var shown = node.isHub || node.degree >= 3;
      elements.push({
        group: 'nodes',
        data: {
          id: node.id, label: node.label, type: node.type, folderTitle: node.folderTitle,
          degree: node.degree, isHub: node.isHub,
          size: clamp(node.size, 18, 58),
          fill: node.isHub ? palette.hub : typeFill(palette, node.type),
          borderColor: node.isHub ? palette.hubBorder : palette.border,
          labelColor: palette.label, labelOutline: palette.labelOutline,
          fontSize: node.isHub ? 12 : 9,
          labelOpacity: shown ? 1 : 0
        },
        classes: (node.isHub ? ['hub'] : []).concat(node.type ? [String(node.type)] : [])
      });
      nodeCount += 1;
    });
    (payload.edges || []).forEach(function (edge) {
      elements.push({
        group: 'edges',
        data: {
          id: edge.id, source: edge.source, target: edge.target, weight: edge.weight,
          width: clamp(0.7 + 0.45 * edge.weight, 0.8, 3.2), color: palette.edge
        }
      });
      edgeCount += 1;
    });

    if (cy) { cy.destroy(); cy = null; }
    selected = null;
    hideInspector();
    stats.textContent = nodeCount + ' nodes · ' + edgeCount + ' links';
    if (typeof cytoscape === 'undefined') { return; }

    var transitions = { 'transition-duration': '120ms' };
    var render = ++renders;
    layoutRunning = true;
    cy = cytoscape({
      container: document.getElementById('graph'),
      elements: elements,
      wheelSensitivity: 0.22,
      minZoom: 0.12,
      maxZoom: 3.5,
      style: [
        { selector: 'node', style: Object.assign({
            'width': 'data(size)', 'height': 'data(size)', 'background-color': 'data(fill)',
            'border-width': 1, 'border-color': 'data(borderColor)',
            'label': 'data(label)', 'font-family': 'system-ui, -apple-system, "DejaVu Sans", sans-serif',
            'font-size': 'data(fontSize)', 'font-weight': 520, 'color': 'data(labelColor)',
            'text-outline-width': 3, 'text-outline-color': 'data(labelOutline)',
            'text-valign': 'bottom', 'text-halign': 'center', 'text-margin-y': 8,
            'text-opacity': 'data(labelOpacity)', 'overlay-padding': 6,
            'transition-property': 'opacity, border-width, border-color, width, height, text-opacity'
          }, transitions) },
        { selector: 'node.hub', style: { 'border-width': 3, 'border-color': palette.hubBorder, 'text-opacity': 1, 'font-weight': 700 } },
        { selector: 'edge', style: Object.assign({
            'width': 'data(width)', 'line-color': 'data(color)', 'curve-style': 'bezier', 'opacity': 0.70,
            'transition-property': 'opacity, line-color, width'
          }, transitions) },
        { selector: '.focused', style: { 'border-width': 4, 'border-color': palette.focusedBorder, 'text-opacity': 1, 'z-index': 20 } },
        { selector: '.neighbor', style: { 'text-opacity': 1 } },
        { selector: '.dimmed', style: { 'opacity': 0.20, 'text-opacity': 0 } },
        { selector: '.matched', style: { 'border-width': 4, 'border-color': palette.matchedBorder, 'text-opacity': 1, 'z-index': 30 } }
      ],
      layout: {
        name: 'cose', animate: true, animationDuration: 620, randomize: true, componentSpacing: 98,
        nodeOverlap: 18, nodeRepulsion: 720000, idealEdgeLength: 118, edgeElasticity: 120,
        nestingFactor: 1.1, gravity: 0.16, numIter: 1400, initialTemp: 220, coolingFactor: 0.96,
        minTemp: 1.0, fit: true, padding: 52,
        stop: function () { if (render === renders) { layoutRunning = false; } }
      }
    });

    cy.on('tap', 'node', function (event) { selectNode(event.target); });
    cy.on('tap', function (event) {
      if (event.target === cy) {
        clearHighlights();
        hideInspector();
        selected = null;
      }
    });
    cy.on('mouseover', 'node', function (event) { event.target.addClass('neighbor'); });
    cy.on('mouseout', 'node', function (event) {
      if (!(selected && selected.same(event.target))) { event.target.removeClass('neighbor'); }
    });
    applySearch();
  };
})();
</script>
</body>
</html>
)HTML");
}
