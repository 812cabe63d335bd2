#ifndef MORVANE_CONFIG_CFG_H
#define MORVANE_CONFIG_CFG_H

enum PositionType { NoType = 0, Camera = 1, LookAt = 2, Light = 3 };

enum PositionAnchor { Centre = 0, TopLeft = 1, TopRight = 2, BottomLeft = 3, BottomRight = 4 };

// One placed point of the scene: the camera, the look-at point or a light.
struct ConfigPosition {
    ConfigPosition* Next;
    int Type;      // PositionType
    int Position;  // PositionAnchor
    float XMod;
    float YMod;
    float ZMod;
};

// The scene configuration: global settings, camera, look-at point, lights.
class GDSConfig {
public:
    // The defaults alone, or the defaults then what the file sets;
    // IsValid says whether the file was read well.
    GDSConfig();
    explicit GDSConfig(const char* filename);
    ~GDSConfig();
    GDSConfig(const GDSConfig&) = delete;
    GDSConfig& operator=(const GDSConfig&) = delete;

    bool IsValid();
    float GetAmbient();
    // The factor the reader multiplies the stream's units by.
    float GetScale();
    // The process description the file names, or null when it names none.
    char* GetProcessFile();
    // The font the file names, handed to each structure's WriteObject; null
    // when it names none.
    char* GetFont();
    ConfigPosition* GetCameraPos();
    ConfigPosition* GetLookAtPos();
    // The first light, or null; the rest follow through Next.
    ConfigPosition* GetLightPos();

private:
    ConfigPosition CameraPos;
    ConfigPosition LookAtPos;
    ConfigPosition* FirstLight;
    ConfigPosition* LastLight;
    bool Valid;
    char* Font;
    char* ProcessFile;
    float Ambient;
    float Scale;

    // Reads the file into this object; defined with the constructor.
    class Reader;
};

#endif
