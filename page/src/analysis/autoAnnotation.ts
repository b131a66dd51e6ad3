import type { Annotation } from "@/annotation/annotationModel";
import type { AnnotationSettings } from "@/app/settings";
import type { Step } from "@/editor/manualModel";

// The run's one way to automatic annotation of a step. Until the annotation
// module is part of the page, a step gets none.

export interface PreviousStepContext {
  imagePath: string;
  actions: string[];
}

export interface AutoAnnotationResult {
  annotations: Annotation[];
  crop: { x1: number; y1: number; x2: number; y2: number } | null;
  imageSize: { width: number; height: number };
}

export async function autoAnnotateStep(
  _imagePath: string,
  _step: Step,
  _settings: AnnotationSettings,
  _apiBaseUrl: string,
  _sessionId: string,
  _signal: AbortSignal,
  _previous: PreviousStepContext | null,
): Promise<AutoAnnotationResult | null> {
  return null;
}
