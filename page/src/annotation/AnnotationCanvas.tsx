import type Konva from "konva";
import type { KonvaEventObject } from "konva/lib/Node";
import { useTranslation } from "react-i18next";
import { type CSSProperties, type MouseEvent as ReactMouseEvent, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Image as KonvaImage, Layer, Line, Rect, Stage, Transformer } from "react-konva";
import { annotationsOnImage, arrowHeadPoints, inDrawingOrder, normalizedBox } from "./annotationDrawing";
import {
  type Annotation,
  type ArrowAnnotation,
  DEFAULT_STROKE_WIDTH,
  duplicateAnnotation,
  RECT_CORNER_RADIUS,
  type TextAnnotation,
} from "@/model/annotation";
import { ArrowAnnotationNode, BoxAnnotationNode, type NodeHandlers } from "./AnnotationNodes";
import type { AnnotationTool, TextSettings } from "./annotationTools";
import {
  annotationFromGesture,
  calloutAt,
  type Gesture,
  listAfterTextCommit,
  movedBy,
  replaceAnnotation,
  resizedTo,
  selectionAfterClick,
} from "./canvasEditing";
import { fitImageToContainer, toImagePoint, toStagePoint, zoomAfterWheel } from "./canvasView";

export interface AnnotationCanvasProps {
  /** The step image cut by its crop, without annotations. */
  imageSrc: string;
  annotations: Annotation[];
  activeTool: AnnotationTool;
  activeColor: string;
  textSettings: TextSettings;
  strokeWidth?: number;
  onAnnotationsChange: (annotations: Annotation[]) => void;
  onToolChange?: (tool: AnnotationTool) => void;
  onSelectionCleared?: () => void;
  onSelectionChange?: (selected: Annotation[]) => void;
}

interface TextBox {
  x: number;
  y: number;
  value: string;
  editingId?: string;
}

const ACCENT = "#14B8A6";
const ALL_ANCHORS = ["top-left", "top-center", "top-right", "middle-left", "middle-right", "bottom-left", "bottom-center", "bottom-right"];
const CORNER_ANCHORS = ["top-left", "top-right", "bottom-left", "bottom-right"];
/** Below this size (screen pixels) either way, a resize is refused. */
const MIN_TRANSFORM_SIZE = 10;

/**
 * The drawing surface of the step image dialog. It draws the list it is
 * given and reports every edit as a whole new list; the edit shows once the
 * host passes that list back. It owns only the view (fit, zoom, pan) and the
 * editing state (selection, copy buffer, gesture, text box).
 */
export function AnnotationCanvas({
  imageSrc,
  annotations,
  activeTool,
  activeColor,
  textSettings,
  strokeWidth = DEFAULT_STROKE_WIDTH,
  onAnnotationsChange,
  onToolChange,
  onSelectionCleared,
  onSelectionChange,
}: AnnotationCanvasProps) {
  const { t } = useTranslation();
  const containerRef = useRef<HTMLDivElement>(null);
  const stageRef = useRef<Konva.Stage>(null);
  const transformerRef = useRef<Konva.Transformer>(null);
  const textAreaRef = useRef<HTMLTextAreaElement>(null);

  const [image, setImage] = useState<HTMLImageElement | null>(null);
  const [stageSize, setStageSize] = useState({ width: 800, height: 450 });
  const [containerSize, setContainerSize] = useState({ width: 800, height: 450 });
  const [scale, setScale] = useState(1);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const [panning, setPanning] = useState(false);
  const [spaceHeld, setSpaceHeld] = useState(false);
  const [selection, setSelection] = useState<string[]>([]);
  const [gesture, setGesture] = useState<Gesture | null>(null);
  const [textBox, setTextBox] = useState<TextBox | null>(null);
  const [registryVersion, setRegistryVersion] = useState(0);

  const panAnchor = useRef({ x: 0, y: 0 });
  const panningRef = useRef(false);
  const spaceRef = useRef(false);
  const copyBuffer = useRef<Annotation | null>(null);
  const registry = useRef(new Map<string, Konva.Node>());

  // Several drops of one gesture (nodes dragged together) build on one
  // another and go out as one report, so the whole gesture is one undo step.
  const working = useRef(annotations);
  const reportPending = useRef(false);
  if (!reportPending.current) working.current = annotations;
  const onChangeRef = useRef(onAnnotationsChange);
  onChangeRef.current = onAnnotationsChange;
  const report = useCallback((list: Annotation[]) => {
    working.current = list;
    if (reportPending.current) return;
    reportPending.current = true;
    queueMicrotask(() => {
      reportPending.current = false;
      onChangeRef.current(working.current);
    });
  }, []);

  const view = useMemo(() => ({ scale, zoom, pan }), [scale, zoom, pan]);
  // Annotations a crop has left wholly outside stay in the list, untouched by
  // every edit, but get no node: nothing shows them or lets them be picked.
  const shownAnnotations = useMemo(
    () => (image ? annotationsOnImage(annotations, image.naturalWidth, image.naturalHeight) : annotations),
    [annotations, image],
  );

  // Loading: only the image of the current source may land, however late an earlier load completes.
  useEffect(() => {
    if (!imageSrc) return;
    let current = true;
    const element = new window.Image();
    element.crossOrigin = "anonymous";
    element.onload = () => current && setImage(element);
    element.src = imageSrc;
    return () => {
      current = false;
    };
  }, [imageSrc]);

  const fit = useCallback(() => {
    const container = containerRef.current;
    if (!container || !image || container.clientWidth === 0 || container.clientHeight === 0) return;
    const fitted = fitImageToContainer(container.clientWidth, container.clientHeight, image.naturalWidth, image.naturalHeight);
    setContainerSize({ width: container.clientWidth, height: container.clientHeight });
    setStageSize({ width: fitted.width, height: fitted.height });
    setScale(fitted.scale);
  }, [image]);

  useLayoutEffect(() => {
    if (!image) return;
    fit();
    const container = containerRef.current;
    if (!container || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => fit());
    observer.observe(container);
    return () => observer.disconnect();
  }, [image, fit]);

  // Ctrl or Cmd with the wheel zooms; registered as not passive so the web view's own zoom stays out.
  useEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      setZoom((previous) => zoomAfterWheel(previous, event.deltaY));
    };
    container.addEventListener("wheel", onWheel, { passive: false });
    return () => container.removeEventListener("wheel", onWheel);
  }, []);

  const textEditing = textBox !== null;
  const live = useRef({ selection, textEditing });
  live.current = { selection, textEditing };

  // Space pans; Delete, copy and paste edit. Off while the text box takes the keys.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const { selection: selected, textEditing: typing } = live.current;
      if (typing) return;
      if (event.code === "Space") {
        spaceRef.current = true;
        setSpaceHeld(true);
        event.preventDefault();
        return;
      }
      const list = working.current;
      const command = event.ctrlKey || event.metaKey;
      if (event.key === "Delete" && selected.length > 0) {
        report(list.filter((annotation) => !selected.includes(annotation.id)));
        setSelection([]);
      } else if (command && event.key.toLowerCase() === "c" && selected.length > 0) {
        const first = list.find((annotation) => annotation.id === selected[0]);
        if (first) copyBuffer.current = first;
      } else if (command && event.key.toLowerCase() === "v" && copyBuffer.current) {
        const pasted = duplicateAnnotation(copyBuffer.current);
        report([...list, pasted]);
        setSelection([pasted.id]);
      }
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (event.code !== "Space") return;
      spaceRef.current = false;
      setSpaceHeld(false);
    };
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("keyup", onKeyUp);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("keyup", onKeyUp);
    };
  }, [report]);

  // A crop that leaves a selected annotation outside drops it from the
  // selection, so Delete or a colour never reaches what cannot be seen.
  useEffect(() => {
    const shown = new Set(shownAnnotations.map((annotation) => annotation.id));
    setSelection((previous) => (previous.every((id) => shown.has(id)) ? previous : previous.filter((id) => shown.has(id))));
  }, [shownAnnotations]);

  // The host hears of every change of selection or list, and once at mount.
  const onSelectionChangeRef = useRef(onSelectionChange);
  onSelectionChangeRef.current = onSelectionChange;
  useEffect(() => {
    onSelectionChangeRef.current?.(annotations.filter((annotation) => selection.includes(annotation.id)));
  }, [annotations, selection]);

  const register = useCallback((id: string, node: Konva.Node | null) => {
    const map = registry.current;
    if (node ? map.get(id) === node : !map.has(id)) return;
    if (node) map.set(id, node);
    else map.delete(id);
    setRegistryVersion((version) => version + 1);
  }, []);

  useEffect(() => {
    const transformer = transformerRef.current;
    if (!transformer) return;
    const byId = new Map(annotations.map((annotation) => [annotation.id, annotation]));
    const held = selection.filter((id) => byId.has(id) && registry.current.has(id));
    const nodes = held.map((id) => registry.current.get(id)!);
    transformer.nodes(nodes);
    const only = held.length === 1 ? byId.get(held[0]) : undefined;
    if (only?.type === "text") {
      transformer.setAttrs({ keepRatio: true, enabledAnchors: CORNER_ANCHORS });
    } else if (only?.type === "callout") {
      // A callout has a fixed size: it can be moved, not resized.
      transformer.setAttrs({ keepRatio: false, enabledAnchors: [] });
    } else if (only) {
      transformer.setAttrs({ keepRatio: false, enabledAnchors: ALL_ANCHORS });
    } else {
      transformer.setAttrs({ keepRatio: false, enabledAnchors: CORNER_ANCHORS });
    }
    transformer.getLayer()?.batchDraw();
  }, [annotations, selection, registryVersion]);

  const select = useCallback(
    (id: string, toggle: boolean) => {
      if (activeTool !== "select") return;
      setSelection((previous) => selectionAfterClick(previous, id, toggle));
    },
    [activeTool],
  );

  const created = (annotation: Annotation) => {
    report([...working.current, annotation]);
    setSelection([annotation.id]);
    onToolChange?.("select");
  };

  const handlers: NodeHandlers = {
    scale,
    draggable: activeTool === "select" && !spaceHeld && !panning,
    onSelect: select,
    onEditText: (annotation: TextAnnotation) => {
      if (activeTool !== "select") return;
      setTextBox({ x: annotation.x, y: annotation.y, value: annotation.text ?? "", editingId: annotation.id });
    },
    onMoved: (annotation, node, from) => {
      const dx = (node.x() - from.x) / scale;
      const dy = (node.y() - from.y) / scale;
      // Back to where the stored list puts it; the moved list comes back from the host.
      node.position(from);
      const current = working.current.find((other) => other.id === annotation.id) ?? annotation;
      report(replaceAnnotation(working.current, movedBy(current, dx, dy)));
    },
    onResized: (annotation, node, from) => {
      const scaleX = node.scaleX();
      const scaleY = node.scaleY();
      const box = normalizedBox(node.x() / scale, node.y() / scale, (node.width() * scaleX) / scale, (node.height() * scaleY) / scale);
      node.scale({ x: 1, y: 1 });
      node.position(from);
      const current = working.current.find((other) => other.id === annotation.id) ?? annotation;
      report(replaceAnnotation(working.current, resizedTo(current, box, scaleX, scaleY)));
    },
    onArrowEnd: (annotation: ArrowAnnotation, end, node) => {
      const x = node.x() / scale;
      const y = node.y() / scale;
      const current = working.current.find((other) => other.id === annotation.id) ?? annotation;
      const changed = end === "start" ? { ...current, x, y } : { ...current, endX: x, endY: y };
      report(replaceAnnotation(working.current, changed));
    },
    register,
  };

  const pointerInImage = () => {
    const position = stageRef.current?.getPointerPosition();
    return position ? toImagePoint(view, position.x, position.y) : null;
  };

  const onStageMouseDown = (event: KonvaEventObject<MouseEvent>) => {
    if (activeTool === "select" || textEditing || spaceRef.current || event.evt.button === 1) return;
    const point = pointerInImage();
    if (!point) return;
    if (activeTool === "text") {
      // Kept from moving the focus, which would take it from the text area that opens now.
      event.evt.preventDefault();
      setTextBox({ x: point.x, y: point.y, value: "" });
    } else if (activeTool === "callout") {
      created(calloutAt(working.current, point.x, point.y, activeColor));
    } else {
      setGesture({ startX: point.x, startY: point.y, currentX: point.x, currentY: point.y });
    }
  };

  const onStageMouseMove = () => {
    if (!gesture || panningRef.current) return;
    const point = pointerInImage();
    if (point) setGesture({ ...gesture, currentX: point.x, currentY: point.y });
  };

  const onStageMouseUp = () => {
    if (!gesture || panningRef.current) return;
    const annotation = annotationFromGesture(activeTool, gesture, activeColor, strokeWidth);
    setGesture(null);
    if (annotation) created(annotation);
  };

  const onStageClick = (event: KonvaEventObject<MouseEvent>) => {
    if (activeTool !== "select" || panningRef.current) return;
    const target = event.target;
    if (target === target.getStage() || target.name() === "background") {
      setSelection([]);
      onSelectionCleared?.();
    }
  };

  const onContainerMouseDown = (event: ReactMouseEvent) => {
    if (!spaceRef.current && event.button !== 1) return;
    event.preventDefault();
    panningRef.current = true;
    setPanning(true);
    panAnchor.current = { x: event.clientX - pan.x, y: event.clientY - pan.y };
  };
  const onContainerMouseMove = (event: ReactMouseEvent) => {
    if (!panningRef.current) return;
    setPan({ x: event.clientX - panAnchor.current.x, y: event.clientY - panAnchor.current.y });
  };
  const endPan = () => {
    // Cleared after the stage has seen this release, so the release starts nothing either.
    setTimeout(() => (panningRef.current = false));
    setPanning(false);
  };

  // Focus goes to the text area once, when it opens.
  useEffect(() => {
    if (textEditing) textAreaRef.current?.focus();
  }, [textEditing]);

  const commitTextBox = () => {
    if (!textBox) return;
    const outcome = listAfterTextCommit(working.current, textBox, activeColor, textSettings);
    setTextBox(null);
    if (!outcome) return;
    report(outcome.list);
    if (outcome.created) {
      setSelection([outcome.created.id]);
      onToolChange?.("select");
    }
  };

  const cursor = panning || spaceHeld ? "grab" : activeTool === "select" ? "default" : activeTool === "text" ? "text" : "crosshair";
  const outlined = activeTool !== "select" && activeTool !== "blur";
  const containerStyle: CSSProperties = { aspectRatio: "16/9", cursor };
  const stageOffset = {
    x: (containerSize.width - stageSize.width) / 2,
    y: (containerSize.height - stageSize.height) / 2,
  };
  const textBoxAt = textBox ? toStagePoint(view, textBox.x, textBox.y) : null;
  const selected = new Set(selection);

  return (
    <div
      ref={containerRef}
      data-testid="annotation-canvas"
      className="relative flex items-center justify-center overflow-hidden bg-muted"
      style={containerStyle}
      onMouseDown={onContainerMouseDown}
      onMouseMove={onContainerMouseMove}
      onMouseUp={endPan}
      onMouseLeave={() => panningRef.current && endPan()}
    >
      {outlined && <div aria-hidden className="pointer-events-none absolute inset-0" style={TOOL_OUTLINE_STYLE} />}
      <Stage
        ref={stageRef}
        width={stageSize.width}
        height={stageSize.height}
        scaleX={zoom}
        scaleY={zoom}
        x={pan.x}
        y={pan.y}
        onMouseDown={onStageMouseDown}
        onMouseMove={onStageMouseMove}
        onMouseUp={onStageMouseUp}
        onClick={onStageClick}
      >
        <Layer>
          {image && <KonvaImage name="background" image={image} x={0} y={0} width={stageSize.width} height={stageSize.height} />}
          {/* Stacked as the exported image paints them: by type, then list order. */}
          {inDrawingOrder(shownAnnotations).map((annotation) =>
            annotation.type === "arrow" ? (
              <ArrowAnnotationNode key={annotation.id} annotation={annotation} selected={selected.has(annotation.id)} handlers={handlers} />
            ) : (
              <BoxAnnotationNode key={annotation.id} annotation={annotation} image={image} handlers={handlers} />
            ),
          )}
          {gesture && <GesturePreview gesture={gesture} tool={activeTool} color={activeColor} scale={scale} />}
          <Transformer
            ref={transformerRef}
            rotateEnabled={false}
            flipEnabled={false}
            borderStroke={ACCENT}
            borderStrokeWidth={1}
            anchorStroke={ACCENT}
            anchorFill="#FFFFFF"
            anchorSize={8}
            boundBoxFunc={(oldBox, newBox) =>
              Math.abs(newBox.width) < MIN_TRANSFORM_SIZE || Math.abs(newBox.height) < MIN_TRANSFORM_SIZE ? oldBox : newBox
            }
          />
        </Layer>
      </Stage>
      {outlined && <RoundedCorners />}
      {zoom !== 1 && (
        <div className="absolute right-2 top-2 z-20 flex items-center gap-1 rounded bg-black/60 px-2 py-1 text-xs text-white backdrop-blur-sm">
          <span data-testid="annotation-zoom">{Math.round(zoom * 100)}%</span>
          <button
            type="button"
            title="Fit to view"
            className="ml-1 rounded px-1 hover:bg-white/20"
            onClick={() => {
              setZoom(1);
              setPan({ x: 0, y: 0 });
            }}
          >
            Fit
          </button>
        </div>
      )}
      {textBox && textBoxAt && (
        <textarea
          ref={textAreaRef}
          data-testid="annotation-text-input"
          rows={2}
          value={textBox.value}
          placeholder={t("annotationCanvas.textPlaceholder")}
          onChange={(event) => setTextBox({ ...textBox, value: event.target.value })}
          onBlur={commitTextBox}
          onMouseDown={(event) => event.stopPropagation()}
          onKeyDown={(event) => {
            if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
              event.preventDefault();
              commitTextBox();
            } else if (event.key === "Escape") {
              // Escape leaves the text, not the dialog around the canvas.
              event.stopPropagation();
              event.nativeEvent.stopImmediatePropagation();
              setTextBox(null);
            }
          }}
          className="absolute min-w-[150px] resize-none rounded border-2 border-teal-500 px-1.5 py-1 shadow-lg outline-none"
          style={{
            left: stageOffset.x + textBoxAt.x,
            top: stageOffset.y + textBoxAt.y,
            fontSize: Math.max(14, textSettings.fontSize * scale * zoom * 0.5),
            fontFamily: textSettings.fontFamily,
            color: activeColor,
            backgroundColor: textSettings.backgroundColor || "#FFFFFF",
          }}
        />
      )}
    </div>
  );
}

// While a drawing tool is chosen the box has rounded corners and an outline.
// The box keeps a square clip all the same: WebKitGTK draws whatever lies
// under a rounded overflow clip through a mask, and with the canvas under it
// every pointer move while drawing took half as long again. Instead the
// outline is a box of its own under the stage, as the box's own outline lay
// under it, and four small corner pieces in the dialog's colour over the
// stage cover what lies outside the rounded corners, a text box there
// included, as the clip did. (One ring in the dialog's colour around the
// whole box would do the same, but blending it over the canvas at every
// redraw made each frame a quarter longer; the corners cost nothing
// measurable.)
const CORNER_RADIUS = "0.5rem";
const TOOL_OUTLINE_STYLE: CSSProperties = { outline: "2px solid var(--primary)", outlineOffset: "-2px", borderRadius: CORNER_RADIUS };
// Each piece is a corner's square, filled outside the circle of the rounding
// about the square's inner corner, with a pixel's soft edge as the clip's.
const CORNERS = [
  ["left-0 top-0", "100% 100%"],
  ["right-0 top-0", "0 100%"],
  ["left-0 bottom-0", "100% 0"],
  ["right-0 bottom-0", "0 0"],
] as const;

function RoundedCorners() {
  return CORNERS.map(([place, centre]) => (
    <span
      key={place}
      aria-hidden
      className={`pointer-events-none absolute z-10 ${place}`}
      style={{
        width: CORNER_RADIUS,
        height: CORNER_RADIUS,
        background: `radial-gradient(circle at ${centre}, transparent calc(${CORNER_RADIUS} - 0.5px), var(--background) calc(${CORNER_RADIUS} + 0.5px))`,
      }}
    />
  ));
}

function GesturePreview({ gesture, tool, color, scale }: { gesture: Gesture; tool: AnnotationTool; color: string; scale: number }) {
  const x = gesture.startX * scale;
  const y = gesture.startY * scale;
  const width = (gesture.currentX - gesture.startX) * scale;
  const height = (gesture.currentY - gesture.startY) * scale;
  const box = normalizedBox(x, y, width, height);
  switch (tool) {
    case "rect":
      return (
        <Rect x={box.left} y={box.top} width={box.width} height={box.height} stroke={color} strokeWidth={DEFAULT_STROKE_WIDTH}
          cornerRadius={RECT_CORNER_RADIUS * scale} listening={false} />
      );
    case "arrow": {
      // The head is worked out in image pixels, so its length scales with the image as stored arrows do.
      const [first, tip, last] = arrowHeadPoints(gesture.startX, gesture.startY, gesture.currentX, gesture.currentY).map(
        ([px, py]) => [px * scale, py * scale],
      );
      return (
        <>
          <Line points={[x, y, x + width, y + height]} stroke={color} strokeWidth={DEFAULT_STROKE_WIDTH} lineCap="round" listening={false} />
          <Line points={[...first, ...tip, ...last]} stroke={color} strokeWidth={DEFAULT_STROKE_WIDTH} lineCap="round" lineJoin="round" listening={false} />
        </>
      );
    }
    case "blur":
      return (
        <Rect x={box.left} y={box.top} width={box.width} height={box.height} fill="rgba(128, 128, 128, 0.3)" stroke="#666"
          strokeWidth={1} dash={[4, 4]} listening={false} />
      );
    case "highlight":
      return <Rect x={box.left} y={box.top} width={box.width} height={box.height} fill={color} opacity={0.3} listening={false} />;
    default:
      return null;
  }
}
