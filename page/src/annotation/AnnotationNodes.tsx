import type Konva from "konva";
import type { KonvaEventObject } from "konva/lib/Node";
import { useCallback, useMemo } from "react";
import { Circle, Group, Rect, Shape } from "react-konva";
import {
  type Box,
  CALLOUT_RING_WIDTH,
  drawAnnotation,
  measureTextBlock,
  normalizedBox,
  pixelateRegion,
  rectOutlinePath,
  arrowHeadPoints,
} from "./annotationDrawing";
import {
  type Annotation,
  type ArrowAnnotation,
  CALLOUT_RADIUS,
  DEFAULT_STROKE_WIDTH,
  type TextAnnotation,
} from "@/model/annotation";

/**
 * The canvas nodes of the annotations. Each one paints through the same
 * drawing code as the exported image, scaled by the fit scale, so a shape
 * looks on the canvas as it will in the documents; only the selection frames
 * and handles are drawn at fixed view sizes.
 */

const ACCENT = "#14B8A6";
/** Hit width of lines, in view units, so thin lines stay easy to click. */
const LINE_HIT_WIDTH = 12;

export interface NodeHandlers {
  scale: number;
  draggable: boolean;
  /** `toggle` is whether Shift was held on a click that may toggle. */
  onSelect: (id: string, toggle: boolean) => void;
  onEditText: (annotation: TextAnnotation) => void;
  /** The node was dropped; `from` is where it was drawn before, in view units. */
  onMoved: (annotation: Annotation, node: Konva.Node, from: { x: number; y: number }) => void;
  onResized: (annotation: Annotation, node: Konva.Node, from: { x: number; y: number }) => void;
  onArrowEnd: (annotation: ArrowAnnotation, end: "start" | "end", node: Konva.Node) => void;
  register: (id: string, node: Konva.Node | null) => void;
}

/** The region an annotation's node covers, in image pixels; none for arrows, which have their own node. */
function nodeBox(annotation: Annotation): Box | null {
  switch (annotation.type) {
    case "rect":
    case "highlight":
    case "blur":
      return normalizedBox(annotation.x, annotation.y, annotation.width, annotation.height);
    case "callout":
      return {
        left: annotation.x - CALLOUT_RADIUS,
        top: annotation.y - CALLOUT_RADIUS,
        width: 2 * CALLOUT_RADIUS,
        height: 2 * CALLOUT_RADIUS,
      };
    case "text":
      return { left: annotation.x, top: annotation.y, ...measureTextBlock(annotation) };
    default:
      return null;
  }
}

type NativeContext = Konva.Context & { _context: CanvasRenderingContext2D };
const nativeOf = (context: Konva.Context) => (context as NativeContext)._context;

/** A box-shaped annotation (rect, highlight, blur, callout, text) as one node the transformer can hold. */
export function BoxAnnotationNode({
  annotation,
  image,
  handlers,
}: {
  annotation: Annotation;
  image: HTMLImageElement | null;
  handlers: NodeHandlers;
}) {
  const { scale, register } = handlers;
  const box = useMemo(() => nodeBox(annotation), [annotation]);
  const isBlur = annotation.type === "blur";
  // Pixelated once per box and image, from the image at its full resolution;
  // a recolour or any other change that leaves the box computes nothing.
  const regionKey = isBlur && box ? `${box.left},${box.top},${box.width},${box.height}` : "";
  const region = useMemo(() => {
    if (!image || !regionKey) return null;
    const [left, top, width, height] = regionKey.split(",").map(Number);
    return pixelateRegion(image, left, top, width, height);
  }, [image, regionKey]);
  const shapeRef = useCallback((node: Konva.Shape | null) => register(annotation.id, node), [register, annotation.id]);

  if (!box || (isBlur && !region)) return null;

  const sceneFunc = (context: Konva.Context) => {
    const native = nativeOf(context);
    native.save();
    native.scale(scale, scale);
    native.translate(-box.left, -box.top);
    drawAnnotation(native, annotation, () => region);
    native.restore();
  };

  const hitFunc = (context: Konva.Context, shape: Konva.Shape) => {
    const native = nativeOf(context);
    native.save();
    native.scale(scale, scale);
    native.translate(-box.left, -box.top);
    native.fillStyle = shape.colorKey;
    native.strokeStyle = shape.colorKey;
    if (annotation.type === "rect") {
      // An outline is picked on its line, as the rectangle's inside belongs to what it frames.
      rectOutlinePath(native, annotation.x, annotation.y, annotation.width, annotation.height);
      native.lineWidth = Math.max(annotation.strokeWidth ?? DEFAULT_STROKE_WIDTH, LINE_HIT_WIDTH / scale);
      native.stroke();
    } else if (annotation.type === "callout") {
      native.beginPath();
      native.arc(annotation.x, annotation.y, CALLOUT_RADIUS + CALLOUT_RING_WIDTH / 2, 0, Math.PI * 2);
      native.fill();
    } else {
      native.fillRect(box.left, box.top, box.width, box.height);
    }
    native.restore();
  };

  const from = { x: box.left * scale, y: box.top * scale };
  const mayToggle = annotation.type !== "blur" && annotation.type !== "text";
  return (
    <Shape
      ref={shapeRef}
      name="annotation"
      x={from.x}
      y={from.y}
      width={box.width * scale}
      height={box.height * scale}
      sceneFunc={sceneFunc}
      hitFunc={hitFunc}
      draggable={handlers.draggable}
      onClick={(event: KonvaEventObject<MouseEvent>) => handlers.onSelect(annotation.id, mayToggle && event.evt.shiftKey)}
      onTap={() => handlers.onSelect(annotation.id, false)}
      onDblClick={() => annotation.type === "text" && handlers.onEditText(annotation)}
      onDragEnd={(event: KonvaEventObject<DragEvent>) => handlers.onMoved(annotation, event.target, from)}
      onTransformEnd={(event: KonvaEventObject<Event>) => handlers.onResized(annotation, event.target, from)}
    />
  );
}

/** An arrow: shaft and head in a draggable group, with a frame and two endpoint handles while selected. */
export function ArrowAnnotationNode({
  annotation,
  selected,
  handlers,
}: {
  annotation: ArrowAnnotation;
  selected: boolean;
  handlers: NodeHandlers;
}) {
  const { scale } = handlers;
  const tipX = annotation.endX ?? annotation.x;
  const tipY = annotation.endY ?? annotation.y;

  const sceneFunc = (context: Konva.Context) => {
    const native = nativeOf(context);
    native.save();
    native.scale(scale, scale);
    drawAnnotation(native, annotation, () => null);
    native.restore();
  };
  const hitFunc = (context: Konva.Context, shape: Konva.Shape) => {
    const native = nativeOf(context);
    native.save();
    native.scale(scale, scale);
    native.strokeStyle = shape.colorKey;
    native.lineWidth = Math.max(annotation.strokeWidth ?? DEFAULT_STROKE_WIDTH, LINE_HIT_WIDTH / scale);
    native.lineCap = "round";
    native.lineJoin = "round";
    const [first, tip, last] = arrowHeadPoints(annotation.x, annotation.y, tipX, tipY);
    native.beginPath();
    native.moveTo(annotation.x, annotation.y);
    native.lineTo(tipX, tipY);
    native.moveTo(...first);
    native.lineTo(...tip);
    native.lineTo(...last);
    native.stroke();
    native.restore();
  };

  return (
    <Group>
      <Group
        draggable={handlers.draggable}
        onDragEnd={(event: KonvaEventObject<DragEvent>) => handlers.onMoved(annotation, event.target, { x: 0, y: 0 })}
        onClick={(event: KonvaEventObject<MouseEvent>) => handlers.onSelect(annotation.id, event.evt.shiftKey)}
        onTap={() => handlers.onSelect(annotation.id, false)}
      >
        <Shape sceneFunc={sceneFunc} hitFunc={hitFunc} />
        {selected && (
          <Rect
            x={Math.min(annotation.x, tipX) * scale - 4}
            y={Math.min(annotation.y, tipY) * scale - 4}
            width={Math.abs(tipX - annotation.x) * scale + 8}
            height={Math.abs(tipY - annotation.y) * scale + 8}
            stroke={ACCENT}
            strokeWidth={1}
            dash={[4, 4]}
            listening={false}
          />
        )}
      </Group>
      {selected &&
        (["start", "end"] as const).map((end) => (
          <Circle
            key={end}
            name={`arrow-handle-${end}`}
            x={(end === "start" ? annotation.x : tipX) * scale}
            y={(end === "start" ? annotation.y : tipY) * scale}
            radius={6}
            fill={ACCENT}
            stroke="#FFFFFF"
            strokeWidth={2}
            draggable
            onDragEnd={(event: KonvaEventObject<DragEvent>) => handlers.onArrowEnd(annotation, end, event.target)}
          />
        ))}
    </Group>
  );
}
